// The contract generator's own checks: it refuses a schema it cannot turn
// into the same records on both sides, and names C++ members as promised.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const require = createRequire(import.meta.url);
const schema = require(join(root, "tools", "contract-gen", "schema.js")) as {
  load(dir: string, host: string): { byName: Map<string, { members?: { cpp: string }[] }> };
  snakeCase(name: string): string;
};

function loadDefs(defs: unknown) {
  const dir = mkdtempSync(join(tmpdir(), "contract-gen-"));
  try {
    writeFileSync(join(dir, "a.json"), JSON.stringify({ $defs: defs }));
    return schema.load(dir, "claude.ai");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("member names become snake_case", () => {
  const cases: [string, string][] = [
    ["lastActivityAt", "last_activity_at"],
    ["dataURL", "data_url"],
    ["sessionIds", "session_ids"],
    ["keepOutOfShelf", "keep_out_of_shelf"],
    ["q", "q"],
    ["default", "default_"],
  ];
  for (const [json, cpp] of cases) assert.equal(schema.snakeCase(json), cpp);
});

test("members must be listed in their written order", () => {
  assert.throws(
    () => loadDefs({ R: { type: "object", properties: { b: { type: "string" }, a: { type: "string" } } } }),
    /members must be listed in byte order of their names: "a" after "b"/,
  );
  // Upper case sorts before lower case, a name before its longer forms.
  const model = loadDefs({
    R: { type: "object", properties: { Z: { type: "string" }, scope: { type: "string" }, scopes: { type: "string" } } },
  });
  assert.deepEqual(
    model.byName.get("R")?.members?.map((m) => m.cpp),
    ["z", "scope", "scopes"],
  );
});

test("broken schemas are refused with the place named", () => {
  const broken: [unknown, RegExp][] = [
    [{ R: { type: "object", properties: { a: { $ref: "#/$defs/Nope" } } } }, /R\.a: unknown \$ref Nope/],
    [{ R: { type: "object", properties: { a: { type: "string", "x-presence": "sometimes" } } } }, /unknown x-presence/],
    [{ R: { type: "object", properties: { a: { type: "string", "x-presence": "optional-list" } } } }, /optional-list on a non-list/],
    [{ R: { type: "object", additionalProperties: true, "x-array-form": true, properties: {} } }, /open record has no array form/],
    [{ R: { type: "object", properties: { r: { $ref: "#/$defs/R" } } } }, /R holds itself/],
    [{ U: { "x-union": "kind", oneOf: [{ properties: { kind: { const: "a" } } }] } }, /needs "x-variant"/],
  ];
  for (const [defs, message] of broken) assert.throws(() => loadDefs(defs), message);
});
