// Module script of both local pages.
//
// The splash window is closed by the program itself five seconds after start,
// so the page has nothing to ask of it, and the ad-blocking settings in
// assets/adguard.js are left unloaded: a local page fetches nothing but the
// program's own files.

const pageReady = new Promise((resolve) => {
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", () => resolve(), { once: true });
  } else {
    resolve();
  }
});

export { pageReady };
