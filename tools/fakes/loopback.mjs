// Starts a fake's HTTP server on loopback and gives back its address and a
// close that also ends kept-alive connections, so a test never waits on them.

/**
 * @param {import("node:http").Server} server
 * @param {number | undefined} port 0 or absent: any free port
 * @returns {Promise<{ url: string, close: () => Promise<void> }>}
 */
export async function listenOnLoopback(server, port) {
  await new Promise((ok) => server.listen(port ?? 0, "127.0.0.1", ok));
  const address = /** @type {import("node:net").AddressInfo} */ (server.address());
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}
