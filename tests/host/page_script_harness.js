// Runs page scripts in a small stand-in for a browser window and prints what
// the page posted to the host and what it logged, as one JSON object.
//
//   node page_script_harness.js case.json
//
// case.json: {"href": page address, "scripts": [texts run in order],
//             "has_ipc": bool (default true)}
// Each script runs as a task of its own, so the promise reactions one script
// starts have run before the next script begins, as between two scripts the
// host evaluates. Scripts may call log(value) to report a result,
// fireDocumentEvent(type, event) to play an event to the page's listeners and
// installIpc() to add the message channel late.
"use strict";
const fs = require("fs");
const vm = require("vm");

const setup = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const posted = [];
const logged = [];
const documentListeners = {};

const sandbox = {
  console,
  setInterval,
  clearInterval,
  setTimeout,
  URL,
  log: (value) => logged.push(value),
  document: {
    baseURI: setup.href,
    addEventListener(type, listener) {
      (documentListeners[type] = documentListeners[type] || []).push(listener);
    },
  },
  // Lets a script play a document event to the page's listeners.
  fireDocumentEvent(type, event) {
    for (const listener of documentListeners[type] || []) listener(event);
  },
};
sandbox.window = sandbox;
const url = new URL(setup.href);
sandbox.location = { href: url.href, origin: url.origin };
// Node gives the origin of a scheme it does not know as "null"; the engine
// gives scheme, "://" and host, which is what the page bridge compares with.
if (sandbox.location.origin === "null") sandbox.location.origin = url.protocol + "//" + url.host;
sandbox.installIpc = () => {
  Object.defineProperty(sandbox, "ipc", {
    value: Object.freeze({ postMessage: (text) => posted.push(text) }),
  });
};
if (setup.has_ipc !== false) sandbox.installIpc();

const context = vm.createContext(sandbox);
const errors = [];
process.on("unhandledRejection", (reason) => errors.push("unhandled rejection: " + String(reason)));
process.on("uncaughtException", (error) => errors.push("uncaught: " + String(error)));
const nextTask = () => new Promise((resolve) => setImmediate(resolve));
(async () => {
  for (const script of setup.scripts) {
    try {
      vm.runInContext(script, context);
    } catch (error) {
      errors.push(String(error));
    }
    await nextTask();
  }
  // Longer than the 50 ms polling of a waiting command, so late sends arrive.
  await new Promise((resolve) => setTimeout(resolve, 120));
  process.stdout.write(JSON.stringify({ posted, logged, errors }));
})();
