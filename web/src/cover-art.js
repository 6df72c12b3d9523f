// Covers drawn as background pictures show no broken image, but nothing tells a card
// that its cover failed either. Each cover address is tried once, in an image the
// page keeps no element of; a failure is remembered for the page's life, so a card
// drawn later starts out as a card without a cover.

const tries = new Map();

// A promise of whether the picture at `address` loads; one try per address.
function loads(address) {
  if (!tries.has(address)) {
    tries.set(
      address,
      new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve(true);
        image.onerror = () => resolve(false);
        image.src = address;
      }),
    );
  }
  return tries.get(address);
}

const failed = new Set();

export const coverFailed = (address) => failed.has(address);

// Every element under `root` with a `data-cover` address loses the class
// `cv-art--cover` once its cover fails, so its title shows as on a card without one.
export function watchCovers(root) {
  for (const art of root.querySelectorAll('[data-cover]')) {
    const address = art.dataset.cover;
    loads(address).then((ok) => {
      if (ok) return;
      failed.add(address);
      art.classList.remove('cv-art--cover');
    });
  }
}
