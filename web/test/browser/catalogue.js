// A signed-in member with a catalogue that gives every view something to show:
// new releases, updates, locked and older builds, installs on two platforms, a
// calendar, reviews with emotes, spoilers and links, and launch targets. Art comes
// from https://art.example/ and emotes from the test builds' loopback base, both
// answered inside the browser.

const DAY = 86400;

export const me = { userId: 2002, name: 'Demo Player', tier: 4, source: '' };

const base = {
  distribution: 'archive',
  platform: 'pc',
  platforms: { pc: true, mac: true },
  completed: true,
  requiredTier: 0,
  unlocked: true,
  rating: { avg: 0, ratingCount: 0, reviewCount: 0 },
};
const art = (name) => `https://art.example/${name}.svg`;

// `now`: Unix seconds the catalogue is dated against.
export function catalogue(now) {
  const iso = (secondsAgo) => new Date((now - secondsAgo) * 1000).toISOString();
  const games = [
    {
      ...base,
      slug: 'moonlit-letters',
      title: 'Moonlit Letters',
      version: '1.5.0',
      displayVersion: 'Chapter 5',
      versionsNewestFirst: ['1.5.0', '1.4.0'],
      cover: art('moonlit-letters'),
      banner: art('moonlit-letters-banner'),
      releaseDate: now - 3 * DAY,
      updatedAt: iso(2 * DAY),
      isNtr: true,
      ntrLevel: 2,
      rating: { avg: 4.3, ratingCount: 31, reviewCount: 4 },
      description:
        'Letters arrive at the lighthouse every full moon, each one written in a hand that should not exist any more. Read them, answer them, and decide who gets to leave the island.',
      changelog: '- Chapter 5: the keeper\'s return\n- 14 new backgrounds\n• Rewritten harbour scenes\n* Fixed the save menu on small screens',
      patchNotes: 'Chapter 5 is here.\n\nSaves from 1.4 carry over.',
      screenshots: [art('shot-1'), art('shot-2'), art('shot-3')],
      storeLinks: [{ name: 'itch.io', url: 'https://itch.example/moonlit-letters' }],
    },
    {
      ...base,
      slug: 'quiet-harbor',
      title: 'Quiet Harbor',
      version: '1.0.2',
      versionsNewestFirst: ['1.0.2'],
      cover: art('quiet-harbor'),
      updatedAt: iso(40 * DAY),
      rating: { avg: 4, ratingCount: 1, reviewCount: 0 },
    },
    {
      ...base,
      slug: 'paper-comets',
      title: 'Paper Comets',
      version: '0.7.1',
      requiredTier: 9,
      unlocked: false,
      completed: false,
      cover: art('paper-comets'),
      updatedAt: iso(5 * DAY),
      platforms: { pc: true, android: true },
    },
    { ...base, slug: 'ember-court', title: 'Ember Court', version: '2.1', cover: art('ember-court'), updatedAt: iso(20 * DAY), isNtr: true, ntrLevel: 1, completed: false },
    { ...base, slug: 'lantern-road', title: 'Lantern Road', version: '0.3', completed: false, platforms: {}, updatedAt: iso(60 * DAY) },
    {
      ...base,
      slug: 'glass-garden',
      title: 'Glass Garden',
      version: '1.8',
      versionsNewestFirst: ['2.0', '1.8'],
      olderRelease: true,
      pending: { version: '2.0', unlockTier: 14, unlocksAt: now + 5 * DAY + 1800 },
      cover: art('glass-garden'),
      updatedAt: iso(9 * DAY),
      changelog: '- A garden that remembers\n- New ending',
    },
    { ...base, slug: 'salt-and-stars', title: 'Salt and Stars', version: '1.1', cover: art('salt-and-stars'), releaseDate: now - 10 * DAY, updatedAt: iso(10 * DAY) },
    {
      ...base,
      slug: 'north-wind',
      title: 'North Wind',
      version: '1.0',
      requiredTier: 24,
      unlocked: false,
      cover: "https://art.example/north');background:red;('.svg",
      banner: "https://art.example/north');background:red;('.svg",
      updatedAt: iso(70 * DAY),
    },
    {
      ...base,
      slug: 'velvet-hours',
      title: 'Velvet Hours',
      version: '3.2',
      cover: art('velvet-hours'),
      rating: { avg: 4.84, ratingCount: 112, reviewCount: 40 },
      releaseDate: now - 400 * DAY,
      updatedAt: iso(80 * DAY),
    },
    { ...base, slug: 'thistle-and-thorn', title: 'Thistle and Thorn', version: '2.0', cover: art('thistle-and-thorn'), isNtr: true, ntrLevel: 3, updatedAt: iso(90 * DAY) },
  ];

  const records = [
    ['moonlit-letters', '1.4.0', 'pc'],
    ['moonlit-letters', '1.4.0', 'mac'],
    ['quiet-harbor', '1.0.2', 'pc'],
    ['glass-garden', '1.8', 'pc'],
    ['velvet-hours', '3.2', 'pc'],
  ].map(([slug, version, platform]) => ({ slug, platform, installPath: `/home/demo/Games/${slug}/${platform}`, version }));

  const day = (offset) => new Date((now + offset * DAY) * 1000).toISOString();
  const calendar = [
    { date: day(-1), gameSlug: 'salt-and-stars', title: 'Salt and Stars', version: '1.1', coverUrl: art('salt-and-stars'), tier: 4, isForecast: false, secondsUntil: -DAY },
    { date: day(0.1), gameSlug: 'paper-comets', title: 'Paper Comets', version: '0.8', coverUrl: art('paper-comets'), tier: 9, isForecast: false, secondsUntil: 0.1 * DAY },
    { date: day(0.1), gameSlug: 'moonlit-letters', title: 'Moonlit Letters', version: '1.6.0', coverUrl: 'http://127.0.0.1:9/missing-cover.png', tier: 24, isForecast: false, secondsUntil: 0.1 * DAY },
    { date: day(3.2), gameSlug: 'moonlit-letters', title: 'Moonlit Letters', version: '1.6.0', coverUrl: '', tier: 4, isForecast: true, secondsUntil: 3.2 * DAY },
    { date: day(9), gameSlug: 'ember-court', title: 'Ember Court', version: '2.2', coverUrl: art('ember-court'), tier: 0, isForecast: true, secondsUntil: 9 * DAY },
  ];

  const reviews = {
    'moonlit-letters': {
      summary: { avg: 4.3, ratingCount: 31, reviewCount: 4 },
      distribution: [1, 1, 3, 9, 17],
      mine: [],
      reviews: [
        { author: 'mira', rating: 5, reviewText: 'The lighthouse chapter :Heart: :Heart:\n||the keeper was the letter writer all along|| — did not see it coming.', gameVersion: '1.5.0', perspective: 'All Perspectives', createdAt: now - 2 * DAY },
        { author: 'tobias_k', rating: 3.5, reviewText: 'Good, a bit slow. Notes here: https://notes.example/moonlit. :LUL:', gameVersion: '1.4.0', perspective: 'Mystery Perspective', createdAt: now - 20 * DAY },
        { author: '<script>alert(1)</script>', rating: 4, reviewText: '<img src=x onerror=alert(1)> javascript:alert(1) ||nested ||spoilers|| here||', gameVersion: '1.4.0', perspective: '', createdAt: now - 30 * DAY },
        { author: 'Ines', rating: 4.75, reviewText: 'Lovely.', gameVersion: '1.5.0', perspective: 'All Perspectives ', createdAt: now - 3 * DAY },
      ],
    },
  };

  const targets = {
    'moonlit-letters': [
      { exe: 'MoonlitLetters.sh', arch: 'x64', label: '64-bit' },
      { exe: 'lib/MoonlitLetters-32.sh', arch: 'x86', label: '32-bit' },
    ],
  };

  return { me, games, records, calendar, reviews, targets };
}

// The scenario run in the page before the pages start (see booted.js).
export function signedIn(standIn, data) {
  const emptyReviews = { summary: { avg: 0, ratingCount: 0, reviewCount: 0 }, reviews: [], mine: [], distribution: [] };
  if (data.favourites) {
    localStorage.setItem(`vmq.library.${data.me.userId}`, JSON.stringify({ favourites: data.favourites, lastPlayed: data.lastPlayed ?? {} }));
  }
  standIn
    .answer('restore_session', true)
    .answer('os_platform', 'pc')
    .answer('install_defaults', { installDir: '/home/demo/Games', pathSeparator: '/' })
    .answer('scan_installs', data.records)
    .answer('saves_recovery_pending', [])
    .answer('load_library_session', (args) => ({
      me: data.me,
      games: data.games.filter((game) => args.platform === 'pc' || game.platforms[args.platform]),
      calendar: data.calendar,
      offline: false,
      cachedAt: 0,
    }))
    .answer('get_calendar', data.calendar)
    .answer('get_reviews', (args) => data.reviews[args.slug] ?? emptyReviews)
    .answer('launch_targets', (args) => data.targets[args.slug] ?? [])
    .answer('submit_review', null)
    .answer('launch_game', null)
    .answer('stop_game', null);
}

// A small face per emote name, answered for the loopback emote base.
export function emoteSvg(name) {
  let hue = 0;
  for (const char of name) hue = (hue * 17 + char.charCodeAt(0)) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><circle cx="24" cy="24" r="22" fill="hsl(${hue},75%,62%)"/><circle cx="17" cy="20" r="3.5" fill="#1a1206"/><circle cx="31" cy="20" r="3.5" fill="#1a1206"/><path d="M14 29 Q24 39 34 29" stroke="#1a1206" stroke-width="3.5" fill="none" stroke-linecap="round"/></svg>`;
}

export async function routeEmotes(page) {
  await page.route('http://127.0.0.1:9/emotes/**', (route) =>
    route.fulfill({ contentType: 'image/svg+xml', body: emoteSvg(new URL(route.request().url()).pathname) }),
  );
}

// Waits until the pictures in view, in elements and in background images, are
// loaded or have failed, so a screenshot shows them.
export async function picturesLoaded(page) {
  await page.evaluate(() => {
    const inView = (el) => {
      const box = el.getBoundingClientRect();
      return box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
    };
    const settled = (img) =>
      img.complete
        ? null
        : new Promise((resolve) => {
            img.addEventListener('load', resolve);
            img.addEventListener('error', resolve);
          });
    const backgrounds = [...document.querySelectorAll('[style*="url("]')].filter(inView).map((el) => {
      const match = /url\("?(.*?)"?\)/.exec(getComputedStyle(el).backgroundImage);
      if (!match) return null;
      const img = new Image();
      img.src = match[1];
      return settled(img);
    });
    return Promise.all([...[...document.images].filter(inView).map(settled), ...backgrounds]);
  });
}
