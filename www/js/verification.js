// Channel checks: the program probes a source's channels in the background
// (/api/verification/…). This module starts and stops a check, follows its
// progress, keeps every verdict by stream address in the store
// (magasin.verifications) and tells the program what playing a channel
// showed. The views redraw on the store's 'verification' event.

export const EN_SERVICE = 'en service';
export const HORS_SERVICE = 'hors service';
const SUIVI = 1000; // ms between two looks at a running check

const nombre = (n) => n.toLocaleString('fr-FR');

// « 412 chaînes sur 2 059 vérifiées »
export function texte_progression(p) {
  const n = p.verifiees;
  return `${nombre(n)} ${n > 1 ? 'chaînes' : 'chaîne'} sur ${nombre(p.total)} ${n > 1 ? 'vérifiées' : 'vérifiée'}`;
}

const MOTS = [
  [EN_SERVICE, 'en service', 'en service'],
  [HORS_SERVICE, 'hors service', 'hors service'],
  ['géobloquée', 'géobloquée', 'géobloquées'],
  ['page web', 'page web', 'pages web'],
  ['non vérifiable', 'non vérifiable', 'non vérifiables'],
];

// « Vérification terminée : 1 200 en service, 700 hors service, 9 pages web. »
export function texte_resume(p) {
  const parties = [];
  for (const [etat, un, plusieurs] of MOTS) {
    const n = p.resume?.[etat] || 0;
    if (n) parties.push(`${nombre(n)} ${n > 1 ? plusieurs : un}`);
  }
  const debut = p.etat === 'arrêtée' ? `Vérification arrêtée (${texte_progression(p)})` : 'Vérification terminée';
  return parties.length ? `${debut} : ${parties.join(', ')}.` : `${debut}.`;
}

// What a playback failure says of the channel (lecteur.js's reasons), as a
// verdict's reason; null when it says nothing for sure (a 403 may be a
// block by country, which a check tells apart; a stream that stopped may
// come back).
export function raison_lecture(infos) {
  const s = infos?.statut || 0;
  if (s === 404 || s === 410) return 'introuvable';
  if (s === 502) return /délai/i.test(infos.detail || '') ? 'délai dépassé' : 'serveur injoignable';
  if (s === 403 || s === 451) return null;
  if (s >= 400 && s < 500) return 'refusée';
  if (s >= 500) return 'erreur du serveur';
  if (infos?.cause === 'format' || infos?.cause === 'media') return 'pas une vidéo';
  if (infos?.cause === 'delai') return 'délai dépassé';
  return null;
}

// « 1080p » from a picture height.
export function resolution(hauteur) {
  return hauteur >= 100 && hauteur < 10000 ? `${Math.round(hauteur)}p` : '';
}

// A verdict as the program sends it, checked for shape: an odd one is dropped.
function verdict(v) {
  if (!v || typeof v.url !== 'string' || typeof v.etat !== 'string') return null;
  const texte = (x) => (typeof x === 'string' ? x : '');
  return {
    etat: v.etat, raison: texte(v.raison), detail: texte(v.detail), resolution: texte(v.resolution),
    quand: Number.isFinite(v.quand) ? v.quand : 0,
  };
}

export class Verification {
  constructor(magasin, { requete = (...a) => fetch(...a), attendre = (ms) => new Promise((r) => setTimeout(r, ms)) } = {}) {
    this.m = magasin;
    this.requete = requete;
    this.attendre = attendre;
    this.revision = 0;
    this.progression = null; // the last one the program gave
    this.suivi = null; // the loop following a running check
    this.fin_suivie = false; // a check followed here has ended: its summary shows
    this.signalee = null; // the channel whose playing was told
    magasin.ecouter('jouer', () => (this.signalee = null));
  }

  // Every verdict known so far, then the check under way, if any.
  async installer() {
    await this._resultats();
    await this._progression();
    if (this.progression?.etat === 'en cours') this._suivre(false);
  }

  // Checks the channels of source `s`; `forcer` probes those checked within
  // a day again.
  async demarrer(s, forcer = false) {
    const corps = { source: s.id, nom: s.nom, chaines: s.chaines.map((c) => c.url), forcer };
    const r = await this._envoyer('demarrer', corps);
    if (!r) return;
    if (r.status === 409) return this.m.annoncer(await r.text());
    if (r.status !== 202) return this.m.annoncer(`La vérification n’a pas pu démarrer : ${await r.text()}`);
    this._poser(await r.json());
    this._suivre(true);
  }

  async arreter() {
    const r = await this._envoyer('arreter', {});
    if (r?.ok) this._poser(await r.json());
  }

  // A channel that played (or failed for good) says its state now.
  async lecture(chaine, etat, { hauteur = 0, infos = null } = {}) {
    if (!chaine?.url || chaine.genre === 'aucun' || chaine.genre === 'page') return;
    const corps = { url: chaine.url, etat };
    if (etat === EN_SERVICE) {
      if (this.signalee === chaine) return;
      this.signalee = chaine;
      const r = resolution(hauteur);
      if (r) corps.resolution = r;
    } else {
      corps.raison = raison_lecture(infos);
      if (!corps.raison) return;
      corps.detail = (infos.titre || '').slice(0, 300);
    }
    const r = await this._envoyer('lecture', corps);
    if (!r?.ok) return;
    this.m.verifications.set(chaine.url, {
      etat, raison: corps.raison || '', detail: corps.detail || '', resolution: corps.resolution || '',
      quand: Math.floor(Date.now() / 1000),
    });
    this.m.emettre('verification', { changees: 1 });
  }

  // ---- Talking to the program ----------------------------------------------

  async _envoyer(action, corps) {
    try {
      return await this.requete(`/api/verification/${action}`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(corps),
      });
    } catch {
      this.m.annoncer('KOVA IPTV ne répond pas : la vérification des chaînes est indisponible.');
      return null;
    }
  }

  async _lire(chemin) {
    try {
      const r = await this.requete(chemin, { cache: 'no-store' });
      return r.ok ? await r.json() : null;
    } catch {
      return null;
    }
  }

  _poser(p) {
    if (!p || typeof p.etat !== 'string') return;
    this.progression = p;
    this.m.emettre('verification', { progression: p });
  }

  async _progression() {
    this._poser(await this._lire('/api/verification/progression'));
  }

  // The verdicts written since the last look, by pages.
  async _resultats() {
    let changees = 0;
    for (let pages = 0; pages < 100; pages++) {
      const r = await this._lire(`/api/verification/resultats?depuis=${this.revision}`);
      if (!r || !Array.isArray(r.chaines)) break;
      for (const v of r.chaines) {
        const propre = verdict(v);
        if (propre) {
          this.m.verifications.set(v.url, propre);
          changees++;
        }
      }
      if (Number.isInteger(r.revision)) this.revision = r.revision;
      if (!r.suite) break;
    }
    if (changees) this.m.emettre('verification', { changees });
  }

  // Follows the check under way until it ends; `annoncer`: say so then.
  _suivre(annoncer) {
    if (this.suivi) {
      this.suivi.annoncer ||= annoncer;
      return;
    }
    const suivi = (this.suivi = { annoncer });
    (async () => {
      while (this.progression?.etat === 'en cours') {
        await this.attendre(SUIVI);
        await this._progression();
        await this._resultats();
      }
      await this._resultats();
      this.suivi = null;
      this.fin_suivie = true;
      if (suivi.annoncer && this.progression) this.m.annoncer(texte_resume(this.progression));
      this.m.emettre('verification', {});
    })();
  }
}
