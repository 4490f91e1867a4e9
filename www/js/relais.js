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

export function via_relais(adresse, brut = false) {
  return '/p?u=' + encoder_adresse(adresse) + (brut ? '&brut=1' : '');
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
