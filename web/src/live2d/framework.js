// The framework's start, its log and the ids that stand for parameter names.

export const LogLevel = Object.freeze({
  LogLevel_Verbose: 0,
  LogLevel_Debug: 1,
  LogLevel_Info: 2,
  LogLevel_Warning: 3,
  LogLevel_Error: 4,
  LogLevel_Off: 5,
});

// One object per name, so ids compare by identity.
class CubismId {
  constructor(text) {
    this.text = text;
  }

  getString() {
    return this.text;
  }
}

class CubismIdManager {
  constructor() {
    this.ids = new Map();
  }

  getId(text) {
    let id = this.ids.get(text);
    if (id === undefined) {
      id = new CubismId(String(text));
      this.ids.set(text, id);
    }
    return id;
  }
}

let option = null;
let idManager = null;

export class CubismFramework {
  // `startOption`: {logFunction(message), loggingLevel}. Later calls keep the first.
  static startUp(startOption) {
    option ??= { logFunction: startOption?.logFunction ?? null, loggingLevel: startOption?.loggingLevel ?? LogLevel.LogLevel_Info };
    return true;
  }

  static initialize() {
    idManager ??= new CubismIdManager();
  }

  static getIdManager() {
    return idManager;
  }
}

function log(level, message) {
  if (option?.logFunction && level >= option.loggingLevel && level < LogLevel.LogLevel_Off) option.logFunction(message);
}

export const logWarning = (message) => log(LogLevel.LogLevel_Warning, message);
export const logError = (message) => log(LogLevel.LogLevel_Error, message);

// The id of a name; the framework must be initialised.
export function idOf(text) {
  return CubismFramework.getIdManager().getId(text);
}
