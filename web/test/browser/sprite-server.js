// The "sprite" scheme on loopback for the browser tests, answering as the back end
// does: the address's one path segment is percent-decoded and split at its first
// "/" into a game slug and a file path, read from that game's folder; 200 with the
// content type by ending, "no-store" and an open CORS header, or an empty 404.
// A test may hold a file's answers until it releases them.
import { readFile, realpath } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join, sep } from 'node:path';

const TYPES = [
  ['.webp', 'image/webp'],
  ['.png', 'image/png'],
  ['.json', 'application/json'],
];

function contentType(path) {
  const lower = path.toLowerCase();
  return TYPES.find(([ending]) => lower.endsWith(ending))?.[1] ?? 'application/octet-stream';
}

// `roots`: game slug -> folder.
export function serveSprites(roots) {
  const requests = [];
  const holds = new Map();

  async function answer(request) {
    if (request.method !== 'GET') return null;
    let decoded;
    try {
      decoded = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname.slice(1));
    } catch {
      return null;
    }
    const slash = decoded.indexOf('/');
    const slug = decoded.slice(0, slash);
    const path = decoded.slice(slash + 1);
    if (slash <= 0 || path === '' || !roots.has(slug)) return null;
    requests.push(`${slug}/${path}`);
    const held = holds.get(`${slug}/${path}`)?.shift();
    if (held) {
      held.arrive();
      await held.released;
    }
    try {
      const root = await realpath(roots.get(slug));
      const file = await realpath(join(root, path));
      if (!file.startsWith(root + sep)) return null;
      return { type: contentType(path), body: await readFile(file) };
    } catch {
      return null;
    }
  }

  const server = createServer((request, response) => {
    answer(request).then((found) => {
      if (!found) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        'content-type': found.type,
        'cache-control': 'no-store',
        'access-control-allow-origin': '*',
      });
      response.end(found.body);
    });
  });

  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        // The base that sprite addresses take in place of the scheme's.
        base: `http://127.0.0.1:${server.address().port}/`,
        requests,
        // The next request of "{slug}/{path}" waits: `arrived` resolves when it comes,
        // `release()` lets it be answered.
        hold(file) {
          const held = {};
          held.arrived = new Promise((r) => (held.arrive = r));
          held.released = new Promise((r) => (held.release = r));
          if (!holds.has(file)) holds.set(file, []);
          holds.get(file).push(held);
          return held;
        },
        close: () => new Promise((r) => server.close(r)),
      });
    });
  });
}
