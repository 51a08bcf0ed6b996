// Shown when the program was built without the interface: enough to prove the
// window, the bridge and the close handshake work.
(function () {
  var host = window.brindlemoor;
  var status = document.getElementById("status");
  if (!host) return;
  document.getElementById("close").addEventListener("click", function () { host.runtime.quit(); });
  host.on("store:flush", function () { host.StoreCloseReady(""); });
  host.StoreOpen().then(function (info) {
    status.textContent = "The interface has not been built into this copy of the program. Workspaces: " +
      info.entries.length + " in " + info.dir + ".";
  }, function (err) { status.textContent = String(err); });
})();
