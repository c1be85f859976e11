// The document's versions. The number moves with every change of the page's text, whoever made it (the
// user's typing, an insertion, a text the application set), so a result computed against the text as
// it was (a find result, a replacement the application asks for) can say which text that was. The
// position maps of the recent changes tell whether a stretch of the text now was already there,
// untouched, at an earlier version; across a new document nothing maps.

// Versions whose maps are kept: the application hears of the version at least every second and a half.
const KEPT = 1000;

export function documentVersions() {
  let version = 0;
  let oldest = 0; // the oldest version the kept maps lead from
  const steps = []; // steps[i]: the step maps from version oldest + i to the next one

  return {
    current: () => version,
    // The version the transaction being applied makes (the view counts one per dispatch that changes the text).
    next: () => version + 1,

    // One change of the text made by `mappings` (the transactions' mappings, in order), or, without them,
    // a new document. Gives the new version.
    advance(mappings) {
      version += 1;
      if (!mappings) {
        steps.length = 0;
        oldest = version;
      } else {
        steps.push(mappings.flatMap((m) => m.maps));
        if (steps.length > KEPT) {
          steps.shift();
          oldest += 1;
        }
      }
      return version;
    },

    // Whether the text now between `from` and `to` is, unchanged, text the document had at version `at`:
    // no change since touched it (an insertion or a deletion right at either end leaves it whole).
    keptSince(from, to, at) {
      if (!Number.isInteger(at) || at < oldest || at > version) return false;
      for (let v = version - 1; v >= at; v--) {
        const maps = steps[v - oldest];
        for (let i = maps.length - 1; i >= 0; i--) {
          let touched = false;
          maps[i].forEach((_oldStart, _oldEnd, newStart, newEnd) => {
            if (newStart < to && newEnd > from) touched = true;
          });
          if (touched) return false;
          const back = maps[i].invert();
          from = back.map(from, 1);
          to = back.map(to, -1);
        }
      }
      return true;
    },
  };
}
