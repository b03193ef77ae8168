// The per-user folder of the game in the browser (emscripten's --pre-js, so
// it sees the file system): APPDATA is /appdata, kept in the browser's
// IndexedDB. The game starts once the stored content is loaded;
// storeFiles() writes the folder back after every save, one write at a time.

(function () {
  var APPDATA = "/appdata";
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    ENV.APPDATA = APPDATA;
    FS.mkdir(APPDATA);
    FS.mount(IDBFS, {}, APPDATA);
    addRunDependency("stored-files");
    // Without IndexedDB (a private window of some browsers) the game starts
    // with defaults and keeps nothing.
    FS.syncfs(true, function () { removeRunDependency("stored-files"); });
  });

  var storing = false;
  var storeAgain = false;
  Module.filesStored = 0;  // completed writes, for whoever waits for one
  Module.storeFiles = function () {
    if (storing) {
      storeAgain = true;
      return;
    }
    storing = true;
    FS.syncfs(false, function () {
      storing = false;
      Module.filesStored++;
      if (storeAgain) {
        storeAgain = false;
        Module.storeFiles();
      }
    });
  };
  Module.storingFiles = function () { return storing || storeAgain; };
})();
