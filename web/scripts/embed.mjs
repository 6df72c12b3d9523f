// Turns the built pages into the C++ source of the embedded page table: every file
// of the build folder, brotli-compressed (window 22 bits), keyed by its URL path,
// plus the base64 SHA-256 digest of every script. Node's own modules only.
//
// usage: node embed.mjs <build folder> <output .cpp>

import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { pagePolicy } from './page-policy.mjs';

const [distDir, outFile] = process.argv.slice(2);
if (!distDir || !outFile) {
  console.error('usage: node embed.mjs <build folder> <output .cpp>');
  process.exit(2);
}

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

// Keys compare as raw bytes, the order the table's lookup relies on.
const byBytes = (a, b) => Buffer.compare(Buffer.from(a.key), Buffer.from(b.key));

const files = walk(distDir)
  .map((path) => ({ key: '/' + relative(distDir, path).split(sep).join('/'), plain: readFileSync(path) }))
  .sort(byBytes);
if (files.length === 0) {
  console.error(`embed: no files in ${distDir}`);
  process.exit(1);
}

const cString = (text) => JSON.stringify(text);
const bytesLiteral = (buf) => {
  const lines = [];
  for (let i = 0; i < buf.length; i += 24) {
    lines.push('    ' + Array.from(buf.subarray(i, i + 24), (b) => `0x${b.toString(16).padStart(2, '0')},`).join(''));
  }
  return lines.join('\n');
};

let plainTotal = 0;
let storedTotal = 0;
const arrays = [];
const entries = [];
files.forEach((file, i) => {
  const stored = brotliCompressSync(file.plain, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: file.plain.length,
    },
  });
  plainTotal += file.plain.length;
  storedTotal += stored.length;
  arrays.push(`// ${file.key}: ${file.plain.length} bytes plain\nconst unsigned char file${i}[] = {\n${bytesLiteral(stored)}\n};`);
  entries.push(`        {${cString(file.key)}, {file${i}, sizeof file${i}}},`);
});

const digests = files
  .filter((file) => file.key.endsWith('.js'))
  .map((file) => `        "'sha256-${createHash('sha256').update(file.plain).digest('base64')}'",`);

const policy = pagePolicy({
  pages: files.filter((file) => file.key.endsWith('.html')).map((file) => file.plain.toString('utf8')),
  siteOrigin: process.env.VMQ_SITE_ORIGIN ?? '',
});

const source = `// Generated from the built pages by web/scripts/embed.mjs. Do not edit.
#include "config/asset_table.h"

namespace vmq {
namespace {

${arrays.join('\n\n')}

} // namespace

AssetTable embedded_asset_table() {
    return AssetTable{
        {
${entries.join('\n')}
        },
        {
${digests.join('\n')}
        },
        {},
        ${cString(policy)},
    };
}

} // namespace vmq
`;

mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile + '.tmp', source);
renameSync(outFile + '.tmp', outFile);
console.log(`embed: ${files.length} files, ${plainTotal} bytes plain, ${storedTotal} bytes stored`);
