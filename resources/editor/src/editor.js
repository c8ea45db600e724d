// The rich-text editor page of the metadata editor. The application drives it
// through window.brimwellEditor (setHtml, getHtml, isChanged, command, focus) and hears
// from it through the "brimwellEditor" message handler: {type: "ready"} once
// the editor accepts calls, {type: "error", ...} when something fails here.

import { Editor } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import Image from '@tiptap/extension-image';
import Youtube from '@tiptap/extension-youtube';

import { VimeoVideo } from './VimeoVideo.js';

function post(message) {
  try {
    window.webkit.messageHandlers.brimwellEditor.postMessage(message);
  } catch (error) {
    // No host to tell: the page is open on its own.
  }
}

window.addEventListener('error', (event) => {
  post({ type: 'error', message: String(event.message), source: String(event.filename || ''), line: event.lineno || 0 });
});

const editor = new Editor({
  element: document.getElementById('editor'),
  extensions: [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      link: { openOnClick: false, autolink: true, protocols: ['http', 'https', 'mailto'] },
    }),
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
    Youtube.configure({ width: 640, height: 360, nocookie: false, controls: true }),
    VimeoVideo,
    // Pictures stand in the text where the description put them, including
    // the ones it carries inline as data.
    Image.configure({ inline: true, allowBase64: true }),
  ],
  content: '',
});

// The document as the page was last given it. The user changed the
// description only while the document differs from it: an edit undone is no
// change.
let startDoc = editor.state.doc;

function tableSize(value) {
  const match = /^(\d+)x(\d+)$/.exec(String(value || ''));
  const rows = match ? Math.min(Math.max(parseInt(match[1], 10), 1), 20) : 3;
  const cols = match ? Math.min(Math.max(parseInt(match[2], 10), 1), 20) : 3;
  return { rows, cols };
}

const commands = {
  paragraph: (chain) => chain.setParagraph(),
  heading: (chain) => chain.toggleHeading({ level: 2 }),
  blockquote: (chain) => chain.toggleBlockquote(),
  bold: (chain) => chain.toggleBold(),
  italic: (chain) => chain.toggleItalic(),
  strike: (chain) => chain.toggleStrike(),
  createLink: (chain, value) =>
    value ? chain.extendMarkRange('link').setLink({ href: value }) : chain.extendMarkRange('link').unsetLink(),
  bulletList: (chain) => chain.toggleBulletList(),
  orderedList: (chain) => chain.toggleOrderedList(),
  insertTable: (chain, value) => chain.insertTable({ ...tableSize(value), withHeaderRow: false }),
  addRowAfter: (chain) => chain.addRowAfter(),
  deleteRow: (chain) => chain.deleteRow(),
  addColumnAfter: (chain) => chain.addColumnAfter(),
  deleteColumn: (chain) => chain.deleteColumn(),
  deleteTable: (chain) => chain.deleteTable(),
  youtube: (chain, value) => chain.setYoutubeVideo({ src: String(value || '') }),
  undo: (chain) => chain.undo(),
  redo: (chain) => chain.redo(),
};

window.brimwellEditor = {
  // The text handed in is where the undo history starts: no Undo goes back
  // past it to the blank page the editor began with.
  setHtml(html) {
    editor.chain().setMeta('addToHistory', false).setContent(String(html || ''), { emitUpdate: false }).run();
    startDoc = editor.state.doc;
    return true;
  },
  getHtml() {
    return editor.getHTML();
  },
  isChanged() {
    return !editor.state.doc.eq(startDoc);
  },
  command(name, value) {
    const run = commands[name];
    if (!run) {
      post({ type: 'error', message: 'unknown command', name: String(name) });
      return false;
    }
    return run(editor.chain().focus(), value).run();
  },
  focus() {
    editor.commands.focus();
    return true;
  },
};

post({ type: 'ready' });
