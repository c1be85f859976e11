// Transaction meta keys the page's own parts set and read.

// The document was (re)loaded by the application, not edited: nothing to post, nothing to fix up.
export const LOADED = 'velt-load';
// The edit came from an application call, not from the user typing.
export const BY_API = 'velt-api';
