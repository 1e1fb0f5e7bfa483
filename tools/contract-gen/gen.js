#!/usr/bin/env node
'use strict';
// The contract generator: reads schema/*.json and writes the C++ records of
// the server and the TypeScript types and validators of the web client.
//
//   node tools/contract-gen/gen.js --schema schema --host-header server/src/records/contract/host.hpp
//        [--cpp <dir>]        writes <dir>/contract/: records.cpp, record_io.hpp, one
//                             <file>.hpp per schema file, request_readers.hpp, records.hpp
//        [--cpp-tests <dir>]  writes <dir>/contract/records_by_name.hpp (tests only)
//        [--ts <dir>]    writes <dir>/records.ts
//
// Plain Node.js (18 or later), no dependencies. A file is rewritten only when
// its content changes, so builds that depend on it stay quiet.

const fs = require('fs');
const path = require('path');
const {load, SchemaError} = require('./schema');
const cpp = require('./cpp');
const ts = require('./ts');

const USAGE = 'usage: gen.js --schema DIR --host-header FILE [--cpp DIR] [--cpp-tests DIR] [--ts DIR]';
const OPTIONS = new Set(['schema', 'host-header', 'cpp', 'cpp-tests', 'ts']);

// A wrong command line: its message ends with the usage; the exit status is 2.
class UsageError extends Error {}

// The options as {name: value}; null when --help asks for the usage.
function parseArgs(argv) {
  if (argv.includes('--help') || argv.includes('-h')) return null;
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    const value = argv[i + 1];
    if (key.startsWith('-') && !OPTIONS.has(key.slice(2))) throw new UsageError(`unknown option ${key}\n${USAGE}`);
    if (!key.startsWith('--') || value === undefined) throw new UsageError(USAGE);
    args[key.slice(2)] = value;
  }
  if (!args.schema || !args['host-header']) throw new UsageError(`--schema and --host-header are required\n${USAGE}`);
  return args;
}

// Claude's web host, read from the one C++ constant so the two never differ.
function readHost(file) {
  const text = fs.readFileSync(file, 'utf8');
  const m = /claude_web_host\s*=\s*"([^"]+)"/.exec(text);
  if (!m) throw new Error(`${file}: no claude_web_host constant`);
  return m[1];
}

function writeIfChanged(file, content) {
  fs.mkdirSync(path.dirname(file), {recursive: true});
  try {
    if (fs.readFileSync(file, 'utf8') === content) return;
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  const tmp = `${file}.tmp${process.pid}`;
  fs.writeFileSync(tmp, content);
  fs.renameSync(tmp, file);
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  if (args === null) {
    console.log(USAGE);
    return;
  }
  const model = load(args.schema, readHost(args['host-header']));
  if (args.cpp) {
    // The generated headers share "contract/" with the hand-written ones
    // beside host.hpp: a schema file must not take one of their names.
    const handWritten = path.dirname(args['host-header']);
    for (const [name, content] of Object.entries(cpp.emitAll(model))) {
      if (fs.existsSync(path.join(handWritten, path.basename(name)))) {
        throw new SchemaError(`${name} would hide the hand-written ${path.join(handWritten, path.basename(name))}`);
      }
      writeIfChanged(path.join(args.cpp, name), content);
    }
  }
  if (args['cpp-tests']) {
    writeIfChanged(path.join(args['cpp-tests'], 'contract', 'records_by_name.hpp'), cpp.emitByName(model));
  }
  if (args.ts) {
    writeIfChanged(path.join(args.ts, 'records.ts'), ts.emit(model));
  }
}

try {
  main();
} catch (e) {
  if (e instanceof UsageError) {
    console.error(`contract-gen: ${e.message}`);
    process.exit(2);
  }
  if (e instanceof SchemaError) {
    console.error(`contract-gen: schema error: ${e.message}`);
  } else {
    console.error(`contract-gen: ${e.stack || e.message}`);
  }
  process.exit(1);
}
