#!/usr/bin/env node
// Runs DOSBox-X (the WebAssembly build of the emulators package) headless on
// one folder, and writes the folder back as DOS left it.
//
//   node dosbox_x.js STAGE CONFIG RESULT
//
// Every file under STAGE is handed to the emulator at the same path under
// its home folder (which "mount c ." shows as C:). CONFIG is a DOSBox-X
// configuration whose [autoexec] ends DOS. When DOS has ended, every file
// under the emulator's copy of STAGE is written below RESULT, and the process
// ends with status 0. Status 1: the emulator reported an error or a crash.
//
// The emulator never hands control back to node while DOS runs: it yields
// only until the run starts. A yield in the middle of a DOS call (seen in
// DOS_Terminate) crashed the stock build about once in ten runs. Node then
// waits until DOS ends, so the caller bounds each run with a timeout.

"use strict";

const fs = require("fs");
const path = require("path");

const PACKAGE = path.join(__dirname, "node_modules", "emulators");
const HOME = "/home/web_user";
// DOSBOX_X_CONSOLE=1 shows what DOS writes on its screen, to see why a run
// went wrong.
const show_console = Boolean(process.env.DOSBOX_X_CONSOLE);

// The files under STAGE, and its folders, which the emulator's list of
// files cannot hold when they are empty.
function stage_files(stage, prefix, files, folders) {
  for (const entry of fs.readdirSync(path.join(stage, prefix), { withFileTypes: true })) {
    const relative = path.posix.join(prefix, entry.name);
    if (entry.isDirectory()) {
      folders.push(relative);
      stage_files(stage, relative, files, folders);
    } else {
      // A copy: a small Buffer is a view into a shared pool, and the
      // emulator reads the whole underlying buffer, not the view.
      files.push({ path: relative, contents: new Uint8Array(fs.readFileSync(path.join(stage, relative))) });
    }
  }
}

function write_back(FS, from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const name of FS.readdir(from)) {
    if (name === "." || name === "..") continue;
    const source = from + "/" + name;
    if (FS.isDir(FS.stat(source).mode)) {
      write_back(FS, source, path.join(to, name));
    } else {
      fs.writeFileSync(path.join(to, name), FS.readFile(source));
    }
  }
}

async function main() {
  const [stage, config_file, result] = process.argv.slice(2);
  if (!result) {
    console.error("usage: dosbox_x.js STAGE CONFIG RESULT");
    process.exit(2);
  }
  require(PACKAGE);
  const emulators = globalThis.emulators;
  emulators.pathPrefix = path.join(PACKAGE, "dist") + "/";

  // The emulator's own module and a transport of ours, so that every
  // message from the backend passes here (its exit among them).
  const dosbox_x = await (await emulators.wasmModules()).dosboxx();
  const session = "morvex-" + process.pid;
  const module = {};
  const failures = [];
  let client_handler = null;
  const early = [];
  module.postMessage = (name, props) => {
    if (name === "ws-exit") finish(module);
    if (name === "ws-err") failures.push(JSON.stringify(props));
    if (show_console && name === "ws-stdout") process.stderr.write(props.message);
    if (client_handler) client_handler(name, props);
    else early.push([name, props]);
  };
  const transport = {
    sessionId: session,
    module,
    net: null,
    sendMessageToServer: (name, props) => {
      if (name === "wc-run") {
        for (const folder of folders) module.FS.mkdirTree(HOME + "/" + folder);
        run_without_yielding(module);
      }
      module.messageHandler({ data: { name, props } });
    },
    initMessageHandler: (handler) => {
      client_handler = handler;
      for (const [name, props] of early.splice(0)) handler(name, props);
    },
    exit: () => {},
  };
  await dosbox_x.instantiate(module);
  module.callMain([session]);

  const files = [];
  const folders = [];
  stage_files(stage, ".", files, folders);
  const init = [
    { dosboxConf: fs.readFileSync(config_file, "latin1"), jsdosConf: { version: emulators.version } },
    ...files,
  ];

  function finish(module) {
    if (failures.length) {
      console.error("DOSBox-X reported errors:\n" + failures.join("\n"));
      process.exit(1);
    }
    write_back(module.FS, HOME, result);
    process.exit(0);
  }

  await emulators.backend(init, transport, {});
}

// From the start of the run on, a sleep returns at once; whatever the
// emulator later installs as its sleep is kept aside and never called.
function run_without_yielding(module) {
  Object.defineProperty(module, "sync_sleep", {
    configurable: true,
    get: () => (wake_up) => wake_up(),
    set: () => {},
  });
}

process.on("unhandledRejection", (error) => {
  console.error("DOSBox-X failed:", error);
  process.exit(1);
});
main();
