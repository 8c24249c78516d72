// Checks that need a real browser engine (the cascade, layout, the content security policy), run
// inside the built page once the workspace shows. The outcome goes to the document title: "PASS",
// or "FAIL" followed by what differed. ?motion=reduced expects the reduced-motion rules.
(function () {
  "use strict";
  var violations = [];
  var errors = [];
  document.addEventListener("securitypolicyviolation", function (event) {
    violations.push(event.violatedDirective + " " + event.blockedURI);
  });
  window.addEventListener("error", function (event) {
    errors.push(String(event.message));
  });
  var reduced = new URLSearchParams(location.search).get("motion") === "reduced";

  function run() {
    var title = document.querySelector(".workspace-title");
    if (!title) {
      setTimeout(run, 50);
      return;
    }
    var failures = [];
    var expect = function (name, actual, wanted) {
      if (actual !== wanted) failures.push(name + ": " + JSON.stringify(actual) + " instead of " + JSON.stringify(wanted));
    };
    var root = document.documentElement;
    var mode = function () {
      return root.getAttribute("data-navigation-input");
    };
    var outline = function (element) {
      var style = getComputedStyle(element);
      return style.outlineStyle === "none" ? "none" : [style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset].join(" ");
    };
    var ACCENT_OUTLINE = "solid 1px rgb(253, 253, 83) 2px";
    var button = document.querySelector('.nav-button[aria-label="Updates"]');
    var main = document.getElementById("main");

    expect("mode at start", mode(), "pointer");
    button.focus();
    expect("button outline with a pointer", outline(button), "none");

    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    expect("mode after Tab", mode(), "keyboard");
    expect("button outline with the keyboard", outline(button), ACCENT_OUTLINE);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
    expect("mode after a letter", mode(), "keyboard");
    title.focus();
    expect("title outline with the keyboard", outline(title), "none");
    main.focus();
    expect("main outline with the keyboard", outline(main), "none");

    document.dispatchEvent(new PointerEvent("pointermove", { bubbles: true }));
    expect("mode after the pointer moved", mode(), "pointer");
    button.focus();
    expect("button outline after the pointer moved", outline(button), "none");

    expect("sidebar width", document.querySelector(".sidebar").getBoundingClientRect().width, 216);
    expect("sidebar height", document.querySelector(".sidebar").getBoundingClientRect().height, window.innerHeight);
    expect("title font", getComputedStyle(title).fontFamily.split(",")[0], '"Space Grotesk"');
    expect("body font", getComputedStyle(document.body).fontFamily.split(",")[0], "Orvane");
    expect("button transition", getComputedStyle(button).transitionDuration, reduced ? "0s" : "0.15s, 0.15s");
    expect("policy violations", violations.join("; "), "");
    expect("script errors", errors.join("; "), "");

    document.title = failures.length === 0 ? "PASS" : "FAIL " + failures.join(" | ");
  }

  window.addEventListener("load", run);
})();
