// Long card lists drawn in pieces: a catalogue may hold tens of thousands of games,
// and drawing every card at once stalls the window for a minute. The first piece is
// drawn at once; the next each time a sentinel behind the last drawn card comes
// within reach of the scrolling area's visible part. The lists themselves (filters,
// sorting, groups) always cover every game; only the drawing waits.

export const PIECE_SIZE = 48;
// How far ahead of the visible part the next piece is drawn, in pixels.
const REACH = 1200;

// Draws `sections` into `target`, replacing its content. A section is
// {wrapperHtml, games}: the markup of its wrapper, whose last `.grid` (or the
// wrapper itself when it is the grid) receives the section's cards, made by
// `cardHtml`; without a wrapper the cards go into `target` itself. Later sections are started once the earlier ones are drawn whole.
// `bind(root)` wires the cards of one piece before it joins the document.
// `scroller`: the scrolling ancestor; `horizontal`: it scrolls sideways.
// `atLeast`: cards to draw at once (a redraw keeps what the member had reached).
// Answers {drawn(): cards drawn so far, stop(): draws no more}.
export function drawCardPieces(target, sections, { cardHtml, bind, scroller, horizontal = false, atLeast = 0 }) {
  target.replaceChildren();
  let section = 0;
  let offset = 0;
  let grid = null;
  let drawn = 0;
  const sentinel = document.createElement('div');
  sentinel.className = 'card-pieces-sentinel';
  sentinel.setAttribute('aria-hidden', 'true');

  const openSection = () => {
    if (!sections[section].wrapperHtml) {
      grid = target;
      return;
    }
    const holder = document.createElement('template');
    holder.innerHTML = sections[section].wrapperHtml;
    const wrapper = holder.content.firstElementChild;
    const grids = wrapper.querySelectorAll('.grid');
    grid = grids.length > 0 ? grids[grids.length - 1] : wrapper;
    target.insertBefore(wrapper, sentinel.isConnected ? sentinel : null);
  };

  const drawPiece = (count) => {
    let left = count;
    while (left > 0 && section < sections.length) {
      if (grid === null) openSection();
      const games = sections[section].games.slice(offset, offset + left);
      const piece = document.createElement('template');
      piece.innerHTML = games.map(cardHtml).join('');
      bind(piece.content);
      grid.insertBefore(piece.content, sentinel.parentNode === grid ? sentinel : null);
      offset += games.length;
      drawn += games.length;
      left -= games.length;
      if (offset >= sections[section].games.length) {
        section += 1;
        offset = 0;
        grid = null;
      }
    }
  };

  const finished = () => section >= sections.length;
  drawPiece(Math.max(PIECE_SIZE, atLeast));
  let observer = null;
  if (!finished() && typeof IntersectionObserver === 'function') {
    target.append(sentinel);
    observer = new IntersectionObserver(
      (entries) => {
        if (!sentinel.isConnected) {
          observer.disconnect();
          return;
        }
        if (!entries.some((entry) => entry.isIntersecting)) return;
        drawPiece(PIECE_SIZE);
        if (finished()) {
          observer.disconnect();
          sentinel.remove();
          return;
        }
        target.append(sentinel);
        // A sentinel still in reach after the piece reports nothing new by itself:
        // observing it afresh asks again.
        observer.unobserve(sentinel);
        observer.observe(sentinel);
      },
      { root: scroller ?? null, rootMargin: horizontal ? `0px ${REACH}px 0px 0px` : `0px 0px ${REACH}px 0px` },
    );
    observer.observe(sentinel);
  }
  return {
    drawn: () => drawn,
    stop: () => {
      observer?.disconnect();
      sentinel.remove();
    },
  };
}
