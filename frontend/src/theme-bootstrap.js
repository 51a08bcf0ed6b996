(function () {
  var theme = "system";
  try {
    if (!new URLSearchParams(location.search).has("embed")) {
      var prefs = JSON.parse(localStorage.getItem("brindlemoor:prefs") || "null");
      if (prefs && (prefs.theme === "dark" || prefs.theme === "light")) theme = prefs.theme;
    }
  } catch (e) {}
  var dark = theme === "dark" || (theme === "system" && !!window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
})();
