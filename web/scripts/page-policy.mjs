// The content-security policy every answer of the pages' origin carries: the
// launcher's own scheme handler sends it (embed.mjs writes it into the page table)
// and the browser tests' page server sends it too, so both run the pages under the
// same rules. The bridge hands every command to any script of the pages' world, so
// only the pages' own script files may run: no inline script, no eval, no plugin
// objects, no frames, no workers, no <base>.
import { createHash } from 'node:crypto';

// The contents of every inline <style> element of the given HTML texts, the
// start page's first-paint background among them.
function inlineStyles(htmlTexts) {
  return htmlTexts.flatMap((html) => [...html.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((match) => match[1]));
}

const hashSource = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// `pages`: the texts of the built HTML pages. `spriteSource`: where sprite and model
// files come from ("sprite:" in the launcher; the tests' stand-in server on
// loopback). `siteOrigin`: the site whose cover art is shown, needed here only when it
// is not HTTPS (the demo site on loopback).
export function pagePolicy({ pages, spriteSource = 'sprite:', siteOrigin = '' }) {
  const styleHashes = [...new Set(inlineStyles(pages).map(hashSource))];
  const siteImages = siteOrigin !== '' && !siteOrigin.startsWith('https:') ? [siteOrigin] : [];
  const directives = [
    ["default-src", "'none'"],
    ["script-src", "'self'"],
    // Style sheets are files; the one inline <style> is admitted by its hash. The views
    // set cover art and colours in style attributes.
    ["style-src", "'self'", ...styleHashes],
    ["style-src-attr", "'unsafe-inline'"],
    ["img-src", "'self'", 'https:', 'data:', spriteSource, ...siteImages],
    ["connect-src", "'self'", spriteSource],
    ["object-src", "'none'"],
    ["frame-src", "'none'"],
    ["worker-src", "'none'"],
    ["base-uri", "'none'"],
    ["form-action", "'none'"],
  ];
  return directives.map((parts) => parts.join(' ')).join('; ');
}
