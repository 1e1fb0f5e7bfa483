'use strict';
// Loads schema/*.json into one model that the emitters share.
//
// Model:
//   { strings: [{name, maxLength, minLength, pattern}],
//     enums:   [{name, words}],
//     records: [{name, file, open, ignoresUnlisted, payload, arrayForm, reads, expect, members: [Member]}],
//     unions:  [{name, tag, arrayForm, reads, expect, variants: [{name, word, members}]}],
//     aliases: [{name, target}],
//     order:   names of enums, records, unions and aliases, each after what it uses,
//     units:   the schema files' base names ("boards", ...), in file order }
//   Every item also has `file`, the base name of the schema file defining it.
//   Member: {json, cpp, presence, type, constant}
//   Type:   {kind: 'bool'|'i64'|'f64'|'string'|'uuid'|'free'|'validated'|'enum'|'record'|'union'|'list',
//            name?, item?}

const fs = require('fs');
const path = require('path');

const PRESENCES = ['required', 'nullable', 'optional', 'nullable-optional', 'optional-list', 'default'];
const READS = ['store', 'body', 'file', 'value', 'query', 'path'];

const CPP_KEYWORDS = new Set(
  ('alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t ' +
   'char32_t class compl concept const consteval constexpr constinit const_cast continue co_await ' +
   'co_return co_yield decltype default delete do double dynamic_cast else enum explicit export ' +
   'extern false float for friend goto if inline int long mutable namespace new noexcept not ' +
   'not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires ' +
   'return short signed sizeof static static_assert static_cast struct switch template this ' +
   'thread_local throw true try typedef typeid typename union unsigned using virtual void ' +
   'volatile wchar_t while xor xor_eq').split(' '));

class SchemaError extends Error {}

function fail(where, message) {
  throw new SchemaError(`${where}: ${message}`);
}

// "lastActivityAt" -> "last_activity_at", "dataURL" -> "data_url".
function snakeCase(name) {
  let out = '';
  for (let i = 0; i < name.length; i++) {
    const c = name[i];
    const isUpper = c >= 'A' && c <= 'Z';
    if (isUpper && i > 0) {
      const prev = name[i - 1];
      const next = name[i + 1];
      const prevLowerOrDigit = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
      const prevUpper = prev >= 'A' && prev <= 'Z';
      const nextLower = next !== undefined && next >= 'a' && next <= 'z';
      if (prevLowerOrDigit || (prevUpper && nextLower)) out += '_';
    }
    out += c.toLowerCase();
  }
  out = out.replace(/[^a-z0-9_]/g, '_');
  return CPP_KEYWORDS.has(out) ? out + '_' : out;
}

// Byte order of UTF-8 texts (the written member order).
function byteCompare(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

function refName(where, ref) {
  const m = /^#\/\$defs\/([A-Za-z_][A-Za-z0-9_]*)$/.exec(ref);
  if (!m) fail(where, `"$ref" must be "#/$defs/<Name>", not ${JSON.stringify(ref)}`);
  return m[1];
}

function loadDefs(schemaDir) {
  const files = fs.readdirSync(schemaDir).filter((f) => f.endsWith('.json')).sort();
  if (files.length === 0) fail(schemaDir, 'no schema files');
  const defs = new Map();
  for (const file of files) {
    const full = path.join(schemaDir, file);
    let doc;
    try {
      doc = JSON.parse(fs.readFileSync(full, 'utf8'));
    } catch (e) {
      fail(full, e.message);
    }
    if (!doc.$defs || typeof doc.$defs !== 'object') fail(full, 'no "$defs" object');
    for (const [name, def] of Object.entries(doc.$defs)) {
      if (defs.has(name)) fail(full, `${name} is defined again (first in ${defs.get(name).file})`);
      defs.set(name, {file, def});
    }
  }
  return {files: files.map((f) => path.join(schemaDir, f)), defs};
}

// The base name of a schema file: the name of its generated header.
function unitName(file) {
  const name = path.basename(file, '.json');
  if (!/^[a-z][a-z0-9_]*$/.test(name)) fail(file, 'a schema file name must be a lower-case C++ name');
  return name;
}

function defKind(name, def) {
  if (def['x-union']) return 'union';
  if (def.$ref && !def.type) return 'alias';
  if (def.type === 'string' && Array.isArray(def.enum)) return 'enum';
  if (def.type === 'string') return 'string';
  if (def.type === 'object' && def.properties) return 'record';
  fail(name, 'neither a validated string, an enumeration, a record, a tagged union nor an alias');
}

function load(schemaDir, host) {
  const {files, defs} = loadDefs(schemaDir);
  const kinds = new Map();
  for (const [name, {def}] of defs) kinds.set(name, defKind(name, def));

  const model = {files, units: files.map(unitName), strings: [], enums: [], records: [], unions: [], aliases: [],
                 byName: new Map()};

  function memberType(where, m) {
    if (m.$ref) {
      const target = refName(where, m.$ref);
      const k = kinds.get(target);
      if (!k) fail(where, `unknown $ref ${target}`);
      const kind = {string: 'validated', enum: 'enum', record: 'record', union: 'union', alias: 'record'}[k];
      return {kind, name: target};
    }
    switch (m.type) {
      case 'boolean': return {kind: 'bool'};
      case 'integer': return {kind: 'i64'};
      case 'number': return {kind: 'f64'};
      case 'string':
        if (m.format === 'uuid') return {kind: 'uuid'};
        if (m.format !== undefined) fail(where, `unknown format ${m.format}`);
        return {kind: 'string'};
      case 'object':
        if (m.properties) fail(where, 'nested records must be named in $defs');
        return {kind: 'free'};
      case 'array':
        if (!m.items) fail(where, 'an array needs "items"');
        return {kind: 'list', item: memberType(where + '[]', m.items)};
      default:
        fail(where, `unknown type ${JSON.stringify(m.type)}`);
    }
  }

  function members(where, properties, skip, listedOrder) {
    const out = [];
    for (const [json, m] of Object.entries(properties)) {
      if (json === skip) continue;
      const w = `${where}.${json}`;
      let presence = m['x-presence'] || (m.default !== undefined ? 'default' : 'required');
      if (!PRESENCES.includes(presence)) fail(w, `unknown x-presence ${presence}`);
      const type = memberType(w, m);
      if (presence === 'optional-list' && type.kind !== 'list') fail(w, 'optional-list on a non-list');
      if (presence === 'default' && m.default === undefined) fail(w, 'presence default needs "default"');
      out.push({json, cpp: snakeCase(json), presence, type, constant: m.const, defaultValue: m.default});
    }
    for (let i = 1; i < out.length && !listedOrder; i++) {
      if (byteCompare(out[i - 1].json, out[i].json) >= 0) {
        fail(where, `members must be listed in byte order of their names: "${out[i].json}" after "${out[i - 1].json}"`);
      }
    }
    return out;
  }

  function reads(where, def) {
    const r = def['x-read'] || [];
    for (const x of r) if (!READS.includes(x)) fail(where, `unknown x-read ${x}`);
    return r;
  }

  for (const [name, {file, def}] of defs) {
    const k = kinds.get(name);
    let item;
    if (k === 'string') {
      let pattern = def.pattern;
      if (pattern !== undefined) pattern = pattern.split('{claude_web_host}').join(host.replace(/\./g, '\\.'));
      item = {name, maxLength: def.maxLength, minLength: def.minLength, pattern};
      model.strings.push(item);
    } else if (k === 'enum') {
      item = {name, words: def.enum};
      for (const w of def.enum) if (!/^[a-z][a-z0-9_]*$/.test(w)) fail(name, `word ${w} is no C++ name`);
      model.enums.push(item);
    } else if (k === 'record') {
      const payload = def['x-payload'] === true;
      const listed = def['x-order'] === 'listed';
      if (def['x-order'] !== undefined && !listed) fail(name, 'x-order must be "listed"');
      if (listed && !payload) fail(name, 'only a store payload ("x-payload") keeps its listed member order');
      item = {
        name,
        open: def.additionalProperties === true,
        ignoresUnlisted: def['x-unlisted'] === 'ignore' || payload,
        payload,
        arrayForm: def['x-array-form'] === true,
        reads: reads(name, def),
        expect: def['x-expect'],
        members: members(name, def.properties, undefined, listed),
      };
      if (item.open && item.arrayForm) fail(name, 'an open record has no array form');
      if (payload && (item.open || item.arrayForm)) fail(name, 'a store payload is neither open nor read in array form');
      if (def['x-unlisted'] !== undefined && def['x-unlisted'] !== 'ignore') fail(name, 'x-unlisted must be "ignore"');
      if (item.open && item.ignoresUnlisted) fail(name, 'a record either keeps or ignores undeclared members');
      model.records.push(item);
    } else if (k === 'union') {
      const tag = def['x-union'];
      const variants = (def.oneOf || []).map((v, i) => {
        const where = `${name}.oneOf[${i}]`;
        if (!v['x-variant']) fail(where, 'needs "x-variant"');
        const t = v.properties && v.properties[tag];
        if (!t || typeof t.const !== 'string') fail(where, `needs properties.${tag}.const`);
        return {name: v['x-variant'], word: t.const, members: members(where, v.properties, tag)};
      });
      if (variants.length === 0) fail(name, 'a tagged union needs "oneOf" variants');
      item = {name, tag, arrayForm: def['x-array-form'] === true, reads: reads(name, def),
              expect: def['x-expect'], variants};
      model.unions.push(item);
    } else {
      const target = refName(name, def.$ref);
      if (kinds.get(target) !== 'record') fail(name, 'an alias must name a record');
      item = {name, target};
      model.aliases.push(item);
    }
    item.kind = k;
    item.file = unitName(file);
    model.byName.set(name, item);
  }

  // Declaration order: each named type after the types it holds by value.
  const order = [];
  const state = new Map();
  function visit(name, from) {
    const item = model.byName.get(name);
    if (item.kind === 'string') return;
    if (state.get(name) === 'done') return;
    if (state.get(name) === 'busy') fail(from, `${name} holds itself`);
    state.set(name, 'busy');
    const deps = [];
    const addType = (t) => {
      if (t.kind === 'list') addType(t.item);
      else if (t.name) deps.push(t.name);
    };
    if (item.kind === 'record') item.members.forEach((m) => addType(m.type));
    if (item.kind === 'union') item.variants.forEach((v) => v.members.forEach((m) => addType(m.type)));
    if (item.kind === 'alias') deps.push(item.target);
    for (const d of deps) visit(d, name);
    state.set(name, 'done');
    order.push(name);
  }
  for (const name of [...defs.keys()].sort()) visit(name, name);
  model.order = order;
  return model;
}

module.exports = {load, snakeCase, byteCompare, SchemaError};
