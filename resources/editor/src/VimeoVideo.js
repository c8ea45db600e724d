// A video of the second video service the editor holds, as a block of its own:
// <div data-vimeo-video=""><iframe src="https://player.vimeo.com/video/ID"></iframe></div>.
// Only the player's own address is taken, so nothing pasted into the page can
// put a frame of another site into the description through this block.

import { Node } from '@tiptap/core';

const PLAYER_ADDRESS = /^https:\/\/player\.vimeo\.com\/video\/[0-9]+(?:\?h=[0-9a-f]+)?$/;

function playerAddress(element) {
  const src = element.getAttribute('src');
  return src && PLAYER_ADDRESS.test(src) ? src : null;
}

export const VimeoVideo = Node.create({
  name: 'vimeo',
  group: 'block',
  atom: true,
  draggable: true,

  addAttributes() {
    return {
      src: { default: null, parseHTML: (element) => playerAddress(element) },
    };
  },

  parseHTML() {
    return [{ tag: 'div[data-vimeo-video] iframe', getAttrs: (element) => (playerAddress(element) ? null : false) }];
  },

  renderHTML({ node }) {
    return [
      'div',
      { 'data-vimeo-video': '' },
      ['iframe', { src: node.attrs.src, width: '640', height: '360', allowfullscreen: 'true' }],
    ];
  },
});
