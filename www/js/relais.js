// Every address the player fetches goes through the program's relay.
// Only unreserved bytes stay as they are, so the relay's single decoding
// (where "+" means a space) gives back exactly the address.
const GARDES = /[A-Za-z0-9\-._~]/;

export function encoder_adresse(adresse) {
  const octets = new TextEncoder().encode(adresse);
  let sortie = '';
  for (const o of octets) {
    const c = String.fromCharCode(o);
    sortie += o < 0x80 && GARDES.test(c) ? c : '%' + o.toString(16).toUpperCase().padStart(2, '0');
  }
  return sortie;
}

// `entetes`: the User-Agent (`agent`) and Referer (`referent`) that the
// channel's list asks for; the relay sends them upstream and carries them
// into every address of the HLS lists it rewrites.
export function via_relais(adresse, brut = false, entetes = {}) {
  let chemin = '/p?u=' + encoder_adresse(adresse) + (brut ? '&brut=1' : '');
  if (entetes.agent) chemin += '&agent=' + encoder_adresse(entetes.agent);
  if (entetes.referent) chemin += '&referent=' + encoder_adresse(entetes.referent);
  return chemin;
}

// Is this address already one of ours (a relay path on this origin)?
export function est_relais(adresse) {
  try {
    const u = new URL(adresse, location.href);
    return u.origin === location.origin && u.pathname === '/p';
  } catch {
    return false;
  }
}

// Asks the relay for an address to learn its status and type, reading the
// headers, the body of a 502 (the relay's French reason) and, for a body
// of no clear type, its first bytes: raw MPEG-TS opens with its sync byte.
export async function sonder(chemin) {
  const arret = new AbortController();
  try {
    const r = await fetch(chemin, { signal: arret.signal, cache: 'no-store' });
    const detail = r.status === 502 ? (await r.text()).slice(0, 300) : '';
    let type = (r.headers.get('Content-Type') || '').toLowerCase();
    if (r.ok && !/mpegurl|mp2t|dash|audio|video\/(?!mp2t)/.test(type)) {
      const { value } = await r.body.getReader().read();
      if (value?.[0] === 0x47 && (value.length <= 188 || value[188] === 0x47)) type = 'video/mp2t';
    }
    arret.abort();
    return { statut: r.status, detail, type };
  } catch {
    return { statut: 0, detail: '', type: '' };
  }
}
