// Runs the server's golden vectors (server/tests/contract/golden) through the
// generated validators, so the client and the server read the same records
// the same way:
//  - every record the server writes (a case's output) validates here;
//  - every case marked "client": "rejects" is refused here too;
//  - every validated-string case gives the same verdict and error text.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { records, strings } from "../src/contract/records.js";

type RecordCase = {
  name?: string;
  record: string;
  how?: string | string[];
  input: string;
  output?: string;
  error?: string;
  client?: string;
};
type StringCase = { name?: string; type: string; input: string; error?: string };
type VectorFile = { records?: RecordCase[]; strings?: StringCase[] };

// web/.test-build/test -> the repository root.
const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const goldenDir = join(root, "server", "tests", "contract", "golden");
const files = readdirSync(goldenDir).filter((f) => f.endsWith(".json")).sort();

const recordSchemas = records as Record<string, { safeParse(v: unknown): { success: boolean } }>;
const stringSchemas = strings as Record<
  string,
  { safeParse(v: unknown): { success: boolean; error?: { issues: { message: string }[] } } }
>;

test("golden vector files are there", () => {
  assert.ok(files.length >= 5, `only ${files.length} files in ${goldenDir}`);
});

for (const file of files) {
  const vectors = JSON.parse(readFileSync(join(goldenDir, file), "utf8")) as VectorFile;

  test(`${file}: written records validate`, () => {
    for (const c of vectors.records ?? []) {
      if (c.error !== undefined) continue;
      const schema = recordSchemas[c.record];
      assert.ok(schema, `no schema for ${c.record}`);
      const written = c.output ?? c.input;
      const result = schema.safeParse(JSON.parse(written));
      assert.ok(result.success, `${c.record} ${c.name ?? ""}: ${written}\n${JSON.stringify(result)}`);
    }
  });

  test(`${file}: refused records are refused`, () => {
    for (const c of vectors.records ?? []) {
      if (c.client !== "rejects") continue;
      const schema = recordSchemas[c.record];
      assert.ok(schema, `no schema for ${c.record}`);
      const result = schema.safeParse(JSON.parse(c.input));
      assert.ok(!result.success, `${c.record} ${c.name ?? ""}: accepted ${c.input}`);
    }
  });

  test(`${file}: validated strings`, () => {
    for (const c of vectors.strings ?? []) {
      const schema = stringSchemas[c.type];
      assert.ok(schema, `no schema for ${c.type}`);
      const result = schema.safeParse(c.input);
      const label = `${c.type} ${c.name ?? ""} ${JSON.stringify(c.input).slice(0, 80)}`;
      if (c.error === undefined) {
        assert.ok(result.success, `${label}: ${JSON.stringify(result.error?.issues)}`);
      } else {
        assert.ok(!result.success, `${label}: accepted`);
        assert.equal(result.error?.issues[0]?.message, c.error, label);
      }
    }
  });
}
