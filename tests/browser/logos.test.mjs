// The logo cache under node: one request per logo, a bounded number of
// object addresses kept, and a failing logo never asked again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Logos } from '../../www/js/logos.js';

test('un logo est demandé une fois, le cache est borné, un logo cassé n’est pas redemandé', async () => {
  const demandes = [];
  const revoques = [];
  const revoquer = URL.revokeObjectURL;
  URL.revokeObjectURL = (a) => revoques.push(a);
  try {
    const logos = new Logos(2, async (url) => {
      demandes.push(url);
      if (url.includes('absent')) return new Response('', { status: 404 });
      return new Response(new Blob(['x'], { type: 'image/png' }));
    });
    const [a1, a2] = await Promise.all([logos.obtenir('a'), logos.obtenir('a')]);
    assert.equal(a1, a2);
    assert.ok(a1.startsWith('blob:'));
    assert.equal(await logos.obtenir('a'), a1);
    assert.equal(await logos.obtenir('absent'), '');
    assert.equal(await logos.obtenir('absent'), '');
    await logos.obtenir('b');
    await logos.obtenir('c'); // a, the oldest, leaves the cache
    assert.deepEqual(revoques, [a1]);
    assert.deepEqual(demandes, ['a', 'absent', 'b', 'c']);
  } finally {
    URL.revokeObjectURL = revoquer;
  }
});
