// A stand-in for the desktop application's marker, for looking at the built page in a plain
// browser. The scenario comes from the page address:
// ?scenario=welcome|workspace|offline|unavailable|starting.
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
        products: [product("velmora", "Velmora"), product("tamsel", "Tamsel", { current_version: "2.1.0" })],
        offers: [product("quillet", "Quillet", { owned: false, price: "€59" })],
      };
    },
    moonbase_installation: function (args) {
      return { installed: true, incomplete: false, version: args.productId === "tamsel" ? "2.0.0" : "1.4.0", formats: ["vst3", "au"], missing: [] };
    },
    moonbase_open: function () { return null; },
    moonbase_sign_out: function () { return true; },
  };
  window.__ORVANE_IPC__ = {
    invoke: function (command, args) {
      var answer = answers[command];
      if (!answer) return Promise.reject("Command " + command + " not found");
      return Promise.resolve().then(function () { return answer(args); });
    },
    listen: function () {
      return Promise.resolve(function () {});
    },
  };
})();
