// The content model: records, decoders, stored files and the loaders pages call.

export * from './brand';
export * from './documents';
export * from './legacyCases';
export * from './loaders';
export * from './products';
export * from './showroom';
export * from './storedContent';
export * from './videos';
export { CONTENT_TEXT } from './schema';
