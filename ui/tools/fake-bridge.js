// A stand-in for the desktop application's marker, for looking at the built page in a plain
// browser. The scenario comes from the page address:
// ?scenario=welcome|workspace|offline|unavailable|starting|explore|details|installing|updates|
// hub-downloading|settings-account|settings-about.
// Scenarios past the start-up ones press the page's own buttons once the workspace shows.
(function () {
  "use strict";
  var scenario = new URLSearchParams(location.search).get("scenario") || "welcome";
  var customer = { id: "c-1", name: "Ada Lovelace", email: "ada@example.com", offline: false };
  var product = function (id, name, fields) {
    var base = {
      id: id, name: name, tagline: "Instrument", description: "", website: null, icon_url: null,
      owned: true, current_version: "1.4.0", prerelease: false, downloads_allowed: true, installable: true,
      download_size: 48000000, bundles: [name + ".vst3", name + ".component"], price: null,
    };
    return Object.assign(base, fields || {});
  };
  var hubUpdate = { id: "hub-update-3", version: "0.3.0", notes: "Faster library loading.\nClearer install errors." };
  var offersHubUpdate = scenario === "updates" || scenario === "hub-downloading";
  var handlers = {};
  var emit = function (event, payload) {
    (handlers[event] || []).forEach(function (handler) { handler({ event: event, payload: payload }); });
  };
  var answers = {
    get_platform: function () { return { os: "macos", arch: "x86_64", os_version: "13.6.1", hub_version: "0.2.5" }; },
    moonbase_session: function () {
      if (scenario === "starting") return new Promise(function () {});
      if (scenario === "welcome") return null;
      return scenario === "offline" ? Object.assign({}, customer, { offline: true }) : customer;
    },
    moonbase_library: function () {
      if (scenario === "unavailable") return Promise.reject({ code: "MOONBASE_UNAVAILABLE" });
      return {
        products: [
          product("velmora", "Velmora", {
            tagline: "Chord instrument",
            description: "Two instruments in one package: QUILLET for chords and arpeggios, BRINDLE for pads.",
          }),
          product("tamsel", "Tamsel", { tagline: "Dynamic tone shaper", current_version: "2.1.0", download_size: 23500000 }),
          product("halden", "Halden", { tagline: "Tape delay", current_version: "0.9.0", prerelease: true }),
        ],
        offers: [
          product("quillet", "Quillet", { owned: false, price: "€59", tagline: "" }),
          product("marrow", "Marrow", { owned: false, price: "€39", tagline: "Saturation" }),
        ],
      };
    },
    moonbase_installation: function (args) {
      if (args.productId === "halden") return { installed: false, incomplete: false, version: null, formats: [], missing: [] };
      return { installed: true, incomplete: false, version: args.productId === "tamsel" ? "2.0.0" : "1.4.0", formats: ["vst3", "au"], missing: [] };
    },
    moonbase_install: function (args) {
      // Stays on its way, half downloaded, so the transfer can be looked at.
      setTimeout(function () {
        emit("hub:moonbase-progress", { product_id: args.productId, phase: "downloading", downloaded_bytes: 14100000, total_bytes: 23500000 });
      }, 50);
      return new Promise(function () {});
    },
    moonbase_cancel: function () { return null; },
    moonbase_open: function () { return null; },
    moonbase_sign_out: function () { return true; },
    check_hub_update: function () { return offersHubUpdate ? hubUpdate : null; },
    apply_hub_update: function () {
      setTimeout(function () {
        emit("hub:update", { phase: "downloading", downloaded_bytes: 31400000, total_bytes: 52000000 });
      }, 50);
      return new Promise(function () {});
    },
  };
  window.__ORVANE_IPC__ = {
    invoke: function (command, args) {
      var answer = answers[command];
      if (!answer) return Promise.reject("Command " + command + " not found");
      return Promise.resolve().then(function () { return answer(args); });
    },
    listen: function (event, handler) {
      (handlers[event] = handlers[event] || []).push(handler);
      return Promise.resolve(function () {
        handlers[event] = (handlers[event] || []).filter(function (other) { return other !== handler; });
      });
    },
  };

  // Presses for the scenarios that show more than the first view: each step waits for its element.
  var STEPS = {
    explore: [['.nav-button[aria-label="Explore products"]']],
    details: [['.product-more[aria-label="View details for Velmora"]']],
    installing: [['.nav-button[aria-label="Updates"]'], ['.install-action[aria-label="Update Tamsel"]']],
    updates: [['.nav-button[aria-label="Updates"]']],
    "hub-downloading": [[".hub-update-notice .button.primary"]],
    "settings-account": [['.nav-button[aria-label="Settings"]']],
    "settings-about": [['.nav-button[aria-label="Settings"]'], ['[role="tab"]:not([aria-selected="true"])']],
  };
  var steps = (STEPS[scenario] || []).slice();
  function next() {
    if (steps.length === 0) return;
    var element = document.querySelector(steps[0][0]);
    if (!element || element.disabled) {
      setTimeout(next, 30);
      return;
    }
    steps.shift();
    element.click();
    setTimeout(next, 30);
  }
  if (steps.length > 0) window.addEventListener("load", function () { setTimeout(next, 30); });
})();
