// A picture that fails to load never shows the web view's broken-image icon. A
// cover, thumbnail or screenshot gives way to an empty element with its classes and
// `img-blank` (the blank style of its place); an emote, in a review or in the
// picker, gives way to its name as text. One listener on the document sees every
// failed image: image errors do not bubble, but they pass the document on their
// way down.

const BLANK_WHEN_FAILED = 'img.media-thumb, img.dl-thumb, img.gp-cover';
const TEXT_WHEN_FAILED = 'img.emote, .emote-pick img';

function blankFor(img) {
  const blank = document.createElement('span');
  blank.className = `${img.className} img-blank`.trim();
  if (img.alt) {
    blank.setAttribute('role', 'img');
    blank.setAttribute('aria-label', img.alt);
  }
  return blank;
}

export function replaceFailedImages(root) {
  root.addEventListener(
    'error',
    (event) => {
      const img = event.target;
      if (!(img instanceof HTMLImageElement) || !img.isConnected) return;
      if (img.matches(TEXT_WHEN_FAILED)) img.replaceWith(img.alt);
      else if (img.matches(BLANK_WHEN_FAILED)) img.replaceWith(blankFor(img));
    },
    true,
  );
}
