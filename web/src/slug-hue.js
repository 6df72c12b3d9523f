// The hue of the gradient that stands in for missing art.
export function slugHue(slug) {
  let sum = 0;
  for (let i = 0; i < slug.length; i += 1) sum += slug.charCodeAt(i);
  return sum % 360;
}
