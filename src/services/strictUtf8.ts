// Strict UTF-8 for bytes that must be a text exactly: a byte sequence that is not UTF-8 throws
// (a TypeError) instead of turning into U+FFFD, and a leading byte order mark is kept as a
// character (so a JSON text with one is refused by JSON.parse, as the host refuses it).

/** The text whose strict UTF-8 form is `bytes`; throws when they are not strict UTF-8. */
export function decodeStrictUtf8(bytes: Uint8Array): string {
  return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
}

/** The value of the JSON text whose strict UTF-8 form is `bytes`, as `JSON.parse` gives it. */
export function parseStrictUtf8Json(bytes: Uint8Array): unknown {
  return JSON.parse(decodeStrictUtf8(bytes)) as unknown;
}
