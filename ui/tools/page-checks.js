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
    expect("card version cell shown", getComputedStyle(document.querySelector(".product-version")).display, "none");
    expect("card size cell shown", getComputedStyle(document.querySelector(".product-size")).display, "none");
    var more = document.querySelector(".product-more");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    more.focus();
    expect("card outline with the keyboard", outline(more), "solid 2px rgb(253, 253, 83) -2px");
    document.dispatchEvent(new PointerEvent("pointermove", { bubbles: true }));
    var card = more.closest(".product-card");
    var moreBox = more.getBoundingClientRect();
    expect("details layer covers the card", [Math.round(moreBox.width), Math.round(moreBox.height)].join("x"), [card.clientWidth, card.clientHeight].join("x"));

    // The two dialogs, one after the other.
    more.click();
    later(function () {
      var drawer = document.querySelector("dialog.product-dialog");
      expect("details dialog open", drawer && drawer.open, true);
      if (drawer) {
        var box = drawer.getBoundingClientRect();
        // Settled geometry and colours only where nothing slides or fades.
        if (reduced) expect("drawer right gap", Math.round(window.innerWidth - box.right), 10);
        expect("drawer width", Math.round(box.width), 480);
        expect("drawer animation", getComputedStyle(drawer).animationName, reduced ? "none" : "drawer-in");
        expect("details focus", document.activeElement && document.activeElement.getAttribute("aria-label"), "Close product details");
        var stage = drawer.querySelector(".gallery-stage");
        if (stage) expect("gallery stage ratio", Math.round((stage.getBoundingClientRect().width / stage.getBoundingClientRect().height) * 45), 64);
        drawer.dispatchEvent(new Event("cancel", { cancelable: true }));
      }
      later(function () {
        expect("details dialog closed", document.querySelector("dialog.product-dialog"), null);
        expect("focus back on the card", document.activeElement, more);
        document.querySelector('.nav-button[aria-label="Settings"]').click();
        later(function () {
          var settings = document.querySelector("dialog.settings-dialog");
          expect("settings dialog open", settings && settings.open, true);
          if (settings) {
            expect("settings width", Math.round(settings.getBoundingClientRect().width), 800);
            expect("settings animation", getComputedStyle(settings).animationName, reduced ? "none" : "dialog-fade");
            expect("settings focus", document.activeElement && document.activeElement.getAttribute("aria-label"), "Close settings");
            var tab = settings.querySelector('[role="tab"]');
            tab.focus();
            tab.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
          }
          later(function () {
            expect("tab after ArrowUp", document.activeElement && document.activeElement.textContent, "About");
            if (reduced) expect("selected tab colour", document.activeElement && getComputedStyle(document.activeElement).backgroundColor, "rgb(38, 38, 38)");
            if (settings) settings.dispatchEvent(new Event("cancel", { cancelable: true }));
            later(function () {
              // The transfer replaces the focused action; the focus goes to its cancel button, not
              // to the page body.
              var update = document.querySelector('.product-card button[aria-label="Update Tamsel"]');
              expect("update button", update !== null, true);
              if (update) {
                update.focus();
                update.click();
              }
              later(function () {
                var focused = document.activeElement;
                expect("focus after the install press", focused && focused.textContent, "Cancel installation");
                expect("policy violations", violations.join("; "), "");
                expect("script errors", errors.join("; "), "");
                document.title = failures.length === 0 ? "PASS" : "FAIL " + failures.join(" | ");
              });
            });
          });
        });
      });
    });
  }

  // React applies a click's state on its own schedule, and dialogs and buttons fade in: the next
  // check waits until both are done.
  function later(step) {
    setTimeout(step, 400);
  }

  window.addEventListener("load", run);
})();
