// Reads a Live2D model's display-info file into named parameter groups, in the order
// of their first parameter. Loaded on demand by the model loader.

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isNonEmptyText = (value) => typeof value === 'string' && value.length > 0;

export function parseCdi3(value) {
  if (!isObject(value) || !Array.isArray(value.Parameters)) return [];
  const names = new Map();
  if (Array.isArray(value.ParameterGroups)) {
    for (const group of value.ParameterGroups) {
      const id = isObject(group) && typeof group.Id === 'string' ? group.Id : '';
      if (id !== '') names.set(id, isNonEmptyText(group.Name) ? group.Name : id);
    }
  }
  const groups = new Map();
  for (const parameter of value.Parameters) {
    if (!isObject(parameter) || !isNonEmptyText(parameter.Id)) continue;
    const groupId = typeof parameter.GroupId === 'string' ? parameter.GroupId : '';
    if (!groups.has(groupId)) {
      const label = groupId === '' ? 'Ungrouped' : (names.get(groupId) ?? groupId);
      groups.set(groupId, { id: groupId, label, parameters: [] });
    }
    const label = isNonEmptyText(parameter.Name) ? parameter.Name : parameter.Id;
    groups.get(groupId).parameters.push({ id: parameter.Id, label });
  }
  return [...groups.values()];
}
