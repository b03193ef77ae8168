// The page around the game in the browser, run before any of the game's own
// code (emscripten's --extern-pre-js). The page carries no script or style
// of its own, so that its content security policy can forbid both.
//
// - The canvas and the page's look.
// - The names of the hashed files: the page names them on its script element
//   (data-wasm, data-data), as the web build's publishing step wrote them.
// - gameEnded(): "Beenden" stopped the game.
// The per-user folder is in app/web/storage.js.

var Module = (function () {
  var script = document.currentScript;
  var hashedNames = {};
  if (script) {
    if (script.dataset.wasm) hashedNames["velbrin_stapix.wasm"] = script.dataset.wasm;
    if (script.dataset.data) hashedNames["velbrin_stapix.data"] = script.dataset.data;
  }

  var canvas = document.getElementById("canvas");
  canvas.addEventListener("contextmenu", function (event) { event.preventDefault(); });
  document.documentElement.style.height = "100%";
  document.body.style.cssText = "margin:0;height:100%;overflow:hidden;background:#0f111a;color:#dddddd;" +
    "font:18px sans-serif";
  canvas.style.display = "block";
  canvas.style.outline = "none";

  return {
    canvas: canvas,
    locateFile: function (path, prefix) {
      return (prefix || "") + (hashedNames[path] || path);
    },
    gameEnded: function () {
      var ended = document.getElementById("ended");
      canvas.hidden = true;
      ended.style.cssText = "margin:2em;text-align:center";
      ended.hidden = false;
    },
  };
})();
