// Files dropped on or pasted into the page, read for the application, which stores them.
// The one list of image file types, shared with the application (which compiles it in).
import IMAGE_EXTENSIONS from './image-extensions.json' with { type: 'json' };

function readBase64(win, file) {
  return new Promise((resolve) => {
    const reader = new win.FileReader();
    reader.onload = () => {
      const url = String(reader.result || '');
      const comma = url.indexOf(',');
      resolve(comma >= 0 ? url.slice(comma + 1) : '');
    };
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

function isImageFile(file) {
  const ext = (/\.([^./]+)$/.exec(file.name || '') || [])[1];
  if (ext) return IMAGE_EXTENSIONS.includes(ext.toLowerCase());
  return /^image\//.test(file.type || '');
}

// Reads the files in order and posts each as "pasteImage" (every file when `images`, else each image
// by its extension or type) or "dropFile", so the application inserts them in the order they came.
export function postFiles(win, post, files, images) {
  let chain = Promise.resolve();
  for (const file of files) {
    chain = chain.then(() => readBase64(win, file)).then((data) => {
      if (data === null) return;
      const image = images || isImageFile(file);
      post({ type: image ? 'pasteImage' : 'dropFile', data, mime: file.type || '', name: file.name || '' });
    });
  }
  return chain;
}
