// What one choice of a character's options and one expression draw: layers, Live2D
// parameters and a model; and the "sprite" address of every sprite file.

import { schemeAddress } from './bridge.js';

// The address of one file of a game's sprites: the joined path travels as one
// encoded segment that the back end splits at its first "/".
export function spriteUrl(gameSlug, prefix, path) {
  const folder = String(prefix).replace(/\/+$/, '');
  const file = String(path).replace(/^\/+/, '');
  return schemeAddress(`${gameSlug}/${folder}/${file}`, 'sprite');
}

// An item the viewer never offers: hidden, or a spoiler while spoilers are hidden.
export function concealedWhen(spoilersHidden) {
  return (item) => item.hidden === true || (item.spoiler === true && spoilersHidden);
}

// Axes whose every option id is also an option of another axis that has more options,
// or as many and comes earlier. They get no default and no section of their own, but
// their options still draw (union mode). Only composite characters have them.
export function subsumedAxisIds(character) {
  const subsumed = new Set();
  if (character.kind !== 'composite') return subsumed;
  const axes = character.axes;
  axes.forEach((axis, i) => {
    if (axis.options.length === 0) return;
    const covered = axes.some((other, j) => {
      if (other.id === axis.id) return false;
      const ids = new Set(other.options.map((o) => o.id));
      if (!axis.options.every((o) => ids.has(o.id))) return false;
      return other.options.length > axis.options.length || (other.options.length === axis.options.length && j < i);
    });
    if (covered) subsumed.add(axis.id);
  });
  return subsumed;
}

// Axes whose options all name expressions of the character; the viewer shows the
// expression grid in their place.
export function isExpressionAxis(character, axis) {
  if (axis.options.length === 0 || character.expressions.length === 0) return false;
  const ids = new Set(character.expressions.map((e) => e.id));
  return axis.options.every((o) => ids.has(o.id));
}

export function defaultSelection(character, isConcealed) {
  const subsumed = subsumedAxisIds(character);
  const selection = {};
  for (const axis of character.axes) {
    if (subsumed.has(axis.id)) continue;
    if (axis.type === 'multi') {
      selection[axis.id] = [];
      continue;
    }
    const preferred = axis.options.find((o) => o.id === axis.defaultOption);
    if (axis.defaultOption !== undefined && preferred && !isConcealed(preferred)) {
      selection[axis.id] = preferred.id;
    } else if (axis.optional === true) {
      selection[axis.id] = '';
    } else {
      selection[axis.id] = axis.options.find((o) => !isConcealed(o))?.id ?? '';
    }
  }
  return selection;
}

export function defaultExpression(character, isConcealed) {
  const offered = (id) => {
    const expression = character.expressions.find((e) => e.id === id);
    return expression !== undefined && !isConcealed(expression);
  };
  if (character.defaultExpression !== undefined && offered(character.defaultExpression)) {
    return character.defaultExpression;
  }
  const axis = character.axes.find((a) => isExpressionAxis(character, a));
  if (axis?.defaultOption !== undefined && offered(axis.defaultOption)) return axis.defaultOption;
  if (axis && axis.optional === true && axis.defaultOption === undefined) return null;
  return character.expressions.find((e) => !isConcealed(e))?.id ?? null;
}

// Every option id chosen anywhere in the selection.
function chosenIds(selection) {
  const ids = new Set();
  for (const entry of Object.values(selection)) {
    for (const id of Array.isArray(entry) ? entry : [entry]) {
      if (typeof id === 'string' && id !== '') ids.add(id);
    }
  }
  return ids;
}

// The options of one axis that count as chosen. In union mode (composite characters)
// an id chosen in any axis turns on the options with that id in every axis.
export function selectedOptions(axis, selection, unionMode) {
  if (unionMode) {
    const ids = chosenIds(selection);
    return axis.options.filter((o) => ids.has(o.id));
  }
  const entry = selection[axis.id];
  const ids = Array.isArray(entry) ? entry : typeof entry === 'string' ? [entry] : [];
  return ids.map((id) => axis.options.find((o) => o.id === id)).filter((o) => o !== undefined);
}

export function composeSprite(character, selection, expressionId) {
  const params = {};
  const layers = [];
  let model = null;
  const expression =
    expressionId === null || expressionId === undefined
      ? undefined
      : character.expressions.find((e) => e.id === expressionId);
  const expressionImage = expression?.image;
  const replaced = expressionImage
    ? character.axes.find((axis) => axis.options.some((o) => o.id === expression.id))
    : undefined;
  if (expressionImage && replaced === undefined) layers.push(expressionImage);
  const unionMode = character.kind === 'composite';
  for (const axis of character.axes) {
    if (axis === replaced) {
      layers.push(expressionImage);
      continue;
    }
    for (const option of selectedOptions(axis, selection, unionMode)) {
      if (option.model) model = option.model;
      if (option.image) layers.push(option.image);
      if (option.params) Object.assign(params, option.params);
    }
  }
  if (character.kind === 'live2d' && model === null) {
    model = character.axes.flatMap((axis) => axis.options).find((o) => o.model)?.model ?? null;
  }
  return { params, layers, model };
}
