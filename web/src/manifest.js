// Checks a parsed sprite manifest against version 1 of the format. Every fault
// found adds its text and checking goes on; the pages only use the verdict.
// Loaded on demand by the sprite view.

export const MANIFEST_VERSION = 1;

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value) => typeof value === 'string';
const isNonEmptyText = (value) => typeof value === 'string' && value.length > 0;
const has = (object, key) => Object.hasOwn(object, key);

// The `id` of an element that is an object with a non-empty text id, else null.
const objectId = (element) => (isObject(element) && isNonEmptyText(element.id) ? element.id : null);

function checkOptionalType(object, key, path, test, typeName, errors) {
  if (has(object, key) && !test(object[key])) errors.push(`${path}.${key} must be a ${typeName}`);
}

function checkOption(option, path, seenIds, errors) {
  if (!isObject(option)) {
    errors.push(`${path} must be an object`);
    return;
  }
  if (!isNonEmptyText(option.id)) {
    errors.push(`${path}.id must be a non-empty string`);
    return;
  }
  if (seenIds.has(option.id)) errors.push(`${path} duplicate option id "${option.id}"`);
  seenIds.add(option.id);
  if (!isNonEmptyText(option.label)) errors.push(`${path}.label must be a non-empty string`);
  if (has(option, 'params') && has(option, 'image')) {
    errors.push(`${path} sets both params and image; an option is one or the other`);
  }
  checkOptionalType(option, 'model', path, isText, 'string', errors);
  checkOptionalType(option, 'image', path, isText, 'string', errors);
  checkOptionalType(option, 'spoiler', path, (v) => typeof v === 'boolean', 'boolean', errors);
  checkOptionalType(option, 'hidden', path, (v) => typeof v === 'boolean', 'boolean', errors);
  checkOptionalType(option, 'paramsEdited', path, (v) => typeof v === 'boolean', 'boolean', errors);
  if (!has(option, 'params')) return;
  if (!isObject(option.params)) {
    errors.push(`${path}.params must be an object`);
    return;
  }
  for (const [name, value] of Object.entries(option.params)) {
    if (typeof value !== 'number') errors.push(`${path}.params.${name} must be a number`);
  }
}

function checkAxis(axis, path, errors) {
  if (!isObject(axis)) {
    errors.push(`${path} must be an object`);
    return;
  }
  if (!isNonEmptyText(axis.id)) errors.push(`${path}.id must be a non-empty string`);
  if (!isNonEmptyText(axis.label)) errors.push(`${path}.label must be a non-empty string`);
  if (axis.type !== 'single' && axis.type !== 'multi') errors.push(`${path}.type must be "single" or "multi"`);
  checkOptionalType(axis, 'optional', path, (v) => typeof v === 'boolean', 'boolean', errors);
  checkOptionalType(axis, 'defaultOption', path, isText, 'string', errors);
  if (!Array.isArray(axis.options)) {
    errors.push(`${path}.options must be an array`);
    return;
  }
  if (isText(axis.defaultOption) && !axis.options.some((o) => isObject(o) && o.id === axis.defaultOption)) {
    errors.push(`${path}.defaultOption "${axis.defaultOption}" is not one of this axis's options`);
  }
  const seenIds = new Set();
  axis.options.forEach((option, k) => checkOption(option, `${path}.options[${k}]`, seenIds, errors));
}

function checkExpression(expression, path, seenIds, errors) {
  if (!isObject(expression)) {
    errors.push(`${path} must be an object`);
    return;
  }
  if (!isNonEmptyText(expression.id)) {
    errors.push(`${path}.id must be a non-empty string`);
    return;
  }
  if (seenIds.has(expression.id)) errors.push(`${path} duplicate expression id "${expression.id}"`);
  seenIds.add(expression.id);
  if (!isNonEmptyText(expression.label)) errors.push(`${path}.label must be a non-empty string`);
  checkOptionalType(expression, 'file', path, isText, 'string', errors);
  checkOptionalType(expression, 'image', path, isText, 'string', errors);
  checkOptionalType(expression, 'spoiler', path, (v) => typeof v === 'boolean', 'boolean', errors);
  checkOptionalType(expression, 'hidden', path, (v) => typeof v === 'boolean', 'boolean', errors);
}

function checkCharacter(character, path, errors) {
  if (!isObject(character)) {
    errors.push(`${path} must be an object`);
    return;
  }
  if (!isNonEmptyText(character.id)) errors.push(`${path}.id must be a non-empty string`);
  if (!isNonEmptyText(character.name)) errors.push(`${path}.name must be a non-empty string`);
  if (character.kind !== 'live2d' && character.kind !== 'composite') {
    errors.push(`${path}.kind must be "live2d" or "composite"`);
  }
  checkOptionalType(character, 'variant', path, isText, 'string', errors);
  checkOptionalType(character, 'idleMotion', path, isText, 'string', errors);
  checkOptionalType(character, 'defaultExpression', path, isText, 'string', errors);
  if (!Array.isArray(character.axes)) {
    errors.push(`${path}.axes must be an array`);
  } else {
    const axisIds = new Set();
    character.axes.forEach((axis, j) => {
      const axisPath = `${path}.axes[${j}]`;
      const id = objectId(axis);
      if (id !== null && axisIds.has(id)) errors.push(`${axisPath} duplicate axis id "${id}"`);
      if (id !== null) axisIds.add(id);
      checkAxis(axis, axisPath, errors);
    });
  }
  if (!Array.isArray(character.expressions)) {
    errors.push(`${path}.expressions must be an array`);
    return;
  }
  const expressionIds = new Set();
  character.expressions.forEach((expression, k) =>
    checkExpression(expression, `${path}.expressions[${k}]`, expressionIds, errors),
  );
}

export function validateManifest(value) {
  if (!isObject(value)) return { ok: false, errors: ['manifest must be an object'] };
  const errors = [];
  if (!isNonEmptyText(value.gameSlug)) errors.push('gameSlug must be a non-empty string');
  if (value.manifestVersion !== MANIFEST_VERSION) errors.push('unsupported manifest version (expected 1)');
  if (!isObject(value.assets)) {
    errors.push('assets must be an object');
  } else {
    const { assets } = value;
    if (!has(assets, 'archive') || (assets.archive !== null && !isText(assets.archive))) {
      errors.push('assets.archive must be a string or null');
    }
    if (!isNonEmptyText(assets.prefix)) errors.push('assets.prefix must be a non-empty string');
  }
  if (!Array.isArray(value.characters) || value.characters.length === 0) {
    errors.push('characters must be a non-empty array');
  } else {
    const characterIds = new Set();
    value.characters.forEach((character, i) => {
      const path = `characters[${i}]`;
      const id = objectId(character);
      if (id !== null && characterIds.has(id)) errors.push(`${path} duplicate character id "${id}"`);
      if (id !== null) characterIds.add(id);
      checkCharacter(character, path, errors);
    });
  }
  return errors.length === 0 ? { ok: true, manifest: value } : { ok: false, errors };
}
