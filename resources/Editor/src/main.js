// Entry of the editor page bundle: installs the channel, the editor and window.velt, then says "ready".
import { installPost, installOperations } from './bridge.js';
import { createEditor } from './editor.js';

const post = installPost(window);
const mount = document.getElementById('editor') || document.body;
const editor = createEditor(window, mount, post);
installOperations(window, editor.api);
// For debugging in the web inspector and for the page's tests; nothing in the application uses it.
Object.defineProperty(window, '__veltView', { value: editor.view });
post({ type: 'ready' });
