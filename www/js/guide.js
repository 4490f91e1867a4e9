// The programme guide as the player uses it: batched requests to
// "/api/guide", a short-lived cache per channel, and French times in the
// viewer's own time zone. Fetching aside, everything here is pure.

const HEURE = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' });
const JOUR = new Intl.DateTimeFormat('fr-FR', { weekday: 'long', day: 'numeric', month: 'long' });
const IDS_PAR_REQUETE = 200; // the route takes a few hundred at most

// "20:45"
export function heure(secondes) {
  return HEURE.format(new Date(secondes * 1000));
}

// "mercredi 16 décembre"
export function jour(secondes) {
  return JOUR.format(new Date(secondes * 1000));
}

// How far the programme has gone, from 0 to 1.
export function avancement(p, maintenant) {
  if (!p || p.fin <= p.debut) return 0;
  return Math.min(1, Math.max(0, (maintenant - p.debut) / (p.fin - p.debut)));
}

// The programme on now and the next one, from a channel's programmes.
export function en_cours_et_suivant(programmes, maintenant) {
  const tries = (programmes || []).filter((p) => p.fin > maintenant).sort((a, b) => a.debut - b.debut);
  const actuel = tries[0] && tries[0].debut <= maintenant ? tries[0] : null;
  const suivant = tries.find((p) => p.debut >= (actuel ? actuel.fin : maintenant)) || null;
  return { actuel, suivant };
}

// The line under a channel: "20:00 Journal · 20:45 Météo", or the state.
export function ligne_guide(entree, maintenant) {
  if (!entree) return { texte: '', actuel: null };
  const { actuel, suivant } = en_cours_et_suivant(entree.programmes, maintenant);
  const morceaux = [];
  if (actuel) morceaux.push(`${heure(actuel.debut)} ${actuel.titre}`);
  if (suivant) morceaux.push(`${heure(suivant.debut)} ${suivant.titre}`);
  if (morceaux.length) return { texte: morceaux.join(' · '), actuel };
  if (entree.etat === 'aucun guide pour cette chaîne') return { texte: 'Pas de guide', actuel: null };
  if (entree.etat.startsWith('en cours')) return { texte: 'Guide en préparation…', actuel: null };
  return { texte: 'Rien au programme', actuel: null };
}

// Ids in batches the route accepts, without repeats or blanks.
export function lots(ids, taille = IDS_PAR_REQUETE) {
  const uniques = [...new Set(ids.filter((id) => id && id.length <= 200))];
  const r = [];
  for (let i = 0; i < uniques.length; i += taille) r.push(uniques.slice(i, i + taille));
  return r;
}

export function adresse_guide(ids, { de, a, sources } = {}) {
  const q = new URLSearchParams({ ids: ids.join(',') });
  if (de !== undefined) {
    q.set('de', String(Math.floor(de)));
    q.set('a', String(Math.ceil(a)));
  }
  if (sources) q.set('sources', sources);
  return `/api/guide?${q}`;
}

// Only what the route gave, checked for shape: the answer is untrusted.
export function lire_reponse(json) {
  const chaines = new Map();
  if (!json || !Array.isArray(json.chaines)) return chaines;
  for (const c of json.chaines) {
    if (!c || typeof c.id !== 'string') continue;
    const programmes = (Array.isArray(c.programmes) ? c.programmes : [])
      .filter((p) => p && Number.isFinite(p.debut) && Number.isFinite(p.fin) && typeof p.titre === 'string')
      .map((p) => ({
        debut: p.debut, fin: p.fin, titre: p.titre,
        sous_titre: typeof p.sous_titre === 'string' ? p.sous_titre : '',
        description: typeof p.description === 'string' ? p.description : '',
        categorie: typeof p.categorie === 'string' ? p.categorie : '',
        episode: typeof p.episode === 'string' ? p.episode : '',
      }));
    chaines.set(c.id, { etat: typeof c.etat === 'string' ? c.etat : '', programmes });
  }
  return chaines;
}

// Now and next of many channels, asked in batches and kept a minute (until
// the current programme ends, if sooner); several askers share a request.
export class GuideMaintenant {
  constructor(quand_pret, recuperer = (u) => fetch(u)) {
    this.quand_pret = quand_pret; // () => void, when new entries arrived
    this.recuperer = recuperer;
    this.cache = new Map(); // key -> {entree, expire}
    this.voulus = new Map(); // key -> {id, sources}
    this.prevu = null;
  }

  cle(id, sources) {
    return `${sources || ''}\n${id}`;
  }

  entree(id, sources) {
    return this.cache.get(this.cle(id, sources))?.entree || null;
  }

  // Asks for `id` unless a fresh entry is at hand; requests leave together.
  vouloir(id, sources = '') {
    if (!id) return;
    const k = this.cle(id, sources);
    const e = this.cache.get(k);
    if (e && e.expire > Date.now()) return;
    this.voulus.set(k, { id, sources });
    if (!this.prevu) this.prevu = setTimeout(() => this.envoyer(), 120);
  }

  async envoyer() {
    this.prevu = null;
    const par_sources = new Map();
    for (const { id, sources } of this.voulus.values()) {
      if (!par_sources.has(sources)) par_sources.set(sources, []);
      par_sources.get(sources).push(id);
    }
    this.voulus.clear();
    let recu = false;
    for (const [sources, ids] of par_sources) {
      for (const lot of lots(ids)) {
        try {
          const r = await this.recuperer(adresse_guide(lot, { sources }));
          if (!r.ok) continue;
          const json = await r.json();
          const maintenant = Number.isFinite(json.maintenant) ? json.maintenant : Date.now() / 1000;
          for (const [id, entree] of lire_reponse(json)) {
            const { actuel } = en_cours_et_suivant(entree.programmes, maintenant);
            // A guide still being prepared is asked again sooner.
            let vie = entree.etat.startsWith('en cours') ? 5000 : 60000;
            if (actuel) vie = Math.min(vie, Math.max(1000, (actuel.fin - maintenant) * 1000));
            this.cache.set(this.cle(id, sources), { entree, expire: Date.now() + vie });
            recu = true;
          }
        } catch {
          // No guide this time; the rows simply show none.
        }
      }
    }
    if (recu) this.quand_pret();
  }
}

// Programmes of a few channels over a window (the panel, the grid).
export async function fenetre(ids, de, a, sources = '', recuperer = (u) => fetch(u)) {
  const r = new Map();
  for (const lot of lots(ids)) {
    try {
      const reponse = await recuperer(adresse_guide(lot, { de, a, sources }));
      if (!reponse.ok) continue;
      for (const [id, e] of lire_reponse(await reponse.json())) r.set(id, e);
    } catch {
      // Left out: shown without guide.
    }
  }
  return r;
}
