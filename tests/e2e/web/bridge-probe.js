// Probes the page bridge from a local window and reports what it found to the
// loopback test site, as one request whose query holds every result.
//
// The page's origin is the local scheme's, registered as secure; the site is
// plain http on 127.0.0.1, which the engine counts as potentially trustworthy,
// so the request is not blocked as mixed content. A no-cors fetch needs no
// Access-Control-Allow-Origin from the site: the page never reads the answer.
(function () {
  "use strict";

  // The test site's port comes with the window's home address (?site-port=N).
  var kReportAddress = "http://127.0.0.1:" + new URLSearchParams(location.search).get("site-port") + "/log";
  var kEvent = "bridge-probe-event";
  // A promise that never settles (an unanswered command) must not hold back
  // the report.
  var kStepTimeout = 3000;
  var kGlobals = [
    "__vidloom_post_message", "__vidloom_metadata", "__vidloom_pattern", "__vidloom_send_command",
    "__VIDLOOM__", "__vidloom_listen", "__vidloom_invoke", "__vidloom_dispatch_event", "ipc"
  ];

  function describe(error) {
    return error && error.message !== undefined ? String(error.message) : String(error);
  }

  // "ok:<JSON value>" or "error:<message>" or "timeout".
  function settle(start) {
    var outcome;
    try {
      outcome = Promise.resolve(start());
    } catch (error) {
      return Promise.resolve("error:" + describe(error));
    }
    var timeout = new Promise(function (resolve) {
      setTimeout(function () { resolve("timeout"); }, kStepTimeout);
    });
    return Promise.race([
      outcome.then(function (value) {
        return "ok:" + JSON.stringify(value === undefined ? null : value);
      }, function (error) {
        return "error:" + describe(error);
      }),
      timeout
    ]);
  }

  function labels(list) {
    return Array.isArray(list) ? list.map(function (entry) { return entry && entry.label; }).join(",") : "none";
  }

  function metadata(results) {
    var found = window.__vidloom_metadata;
    results.metadata_windows = found ? labels(found.windows) : "none";
    results.metadata_current = found && found.current ? String(found.current.label) : "none";
    var pattern = window.__vidloom_pattern;
    results.pattern = pattern ? JSON.stringify(pattern) + (Object.isFrozen(pattern) ? " frozen" : "") : "none";
  }

  // Listens, emits and waits for the event to come back through the host.
  function event_round_trip() {
    var api = window.__VIDLOOM__;
    var delivered;
    var received = new Promise(function (resolve) { delivered = resolve; });
    return api.event.listen(kEvent, function (event) { delivered(event); }).then(function () {
      return api.event.emit(kEvent, { probe: 42 });
    }).then(function () {
      return received;
    }).then(function (event) {
      return { event: event.event, payload: event.payload };
    });
  }

  function run() {
    var results = { type: "bridge-probe", origin: window.location.origin };
    kGlobals.forEach(function (name) {
      results["typeof_" + name] = typeof window[name];
    });
    metadata(results);
    var api = window.__VIDLOOM__;
    var steps = [
      ["app_name", function () { return api.app.name(); }],
      ["app_version", function () { return api.app.version(); }],
      ["invoke_app_name", function () { return window.__vidloom_invoke("app", "name", {}); }],
      ["window_labels", function () { return api.window.labels(); }],
      ["window_close", function () { return api.window.close(); }],
      ["event", event_round_trip]
    ];
    var chain = Promise.resolve();
    steps.forEach(function (step) {
      chain = chain.then(function () {
        return settle(step[1]).then(function (outcome) { results[step[0]] = outcome; });
      });
    });
    return chain.then(function () {
      return results;
    });
  }

  function send(fields) {
    return fetch(kReportAddress + "?" + new URLSearchParams(fields), { mode: "no-cors", cache: "no-store" });
  }

  function report(results) {
    send(results).then(function () {
      document.getElementById("status").textContent = "reported";
    }, function (error) {
      document.getElementById("status").textContent = "report failed: " + describe(error);
    });
  }

  // Update status events reach every local page; the suites of the update
  // flow read them here.
  if (window.__VIDLOOM__) {
    window.__VIDLOOM__.event.listen("vidloom://update-status", function (event) {
      var payload = event.payload || {};
      send({ type: "update-status", status: String(payload.status),
             error: payload.error === null ? "null" : String(payload.error) });
    }).then(function () {
      // From here on no status event passes this page unheard.
      send({ type: "update-listening" });
    });
  }

  // The window's focus and blur reach the page as events of the bridge; each
  // report carries the order the page heard them in, since two reports may
  // reach the site in either order.
  if (window.__VIDLOOM__) {
    var focusEvents = 0;
    var listening = ["window:focus", "window:blur"].map(function (name) {
      return window.__VIDLOOM__.event.listen(name, function (event) {
        focusEvents += 1;
        send({ type: "window-focus", event: String(event.event), order: String(focusEvents) });
      });
    });
    Promise.all(listening).then(function () {
      send({ type: "focus-listening" });
    }, function (error) {
      send({ type: "focus-listening", failure: describe(error) });
    });
  }

  run().then(report, function (error) {
    report({ type: "bridge-probe", failure: describe(error) });
  });
})();
