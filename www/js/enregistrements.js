// Recordings: the program records (with the browser closed too); the page
// asks it to, from the player (R) and the guide, and shows them in their own
// view with play, download and delete.
import { $ } from './dom.js';

const API = '/api/enregistrements';
export const REFUS_DASH = 'Enregistrement impossible pour cette chaîne (DASH)';
// Around a programme from the guide, as broadcasters rarely keep to the minute.
export const MARGES = { avant: 120, apres: 300 };
const ETATS = { prevu: 'Prévu', en_cours: 'En cours', termine: 'Terminé', echec: 'Échec' };

export const est_dash = (c) => c?.genre === 'dash' || /\.mpd([?#]|$)/i.test(c?.url || '');

export function duree_texte(s) {
  s = Math.round(s);
  if (s < 60) return `${s} s`;
  const h = Math.floor(s / 3600);
  const min = Math.floor((s % 3600) / 60);
  return h ? `${h} h ${String(min).padStart(2, '0')}` : `${min} min`;
}

export function taille_texte(o) {
  const unites = ['octets', 'Ko', 'Mo', 'Go', 'To'];
  let u = 0;
  while (o >= 1000 && u < unites.length - 1) {
    o /= 1000;
    u++;
  }
  return `${(u && o < 10 ? o.toFixed(1) : Math.round(o)).toString().replace('.', ',')} ${unites[u]}`;
}

const heure = (t) => new Date(t * 1000).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
const date = (t) => new Date(t * 1000).toLocaleDateString('fr-FR', { weekday: 'short', day: 'numeric', month: 'short' });

function element(nom, classe = '', texte = '') {
  const e = document.createElement(nom);
  if (classe) e.className = classe;
  if (texte) e.textContent = texte;
  return e;
}

function bouton(texte, action, classe = '') {
  const b = element('button', classe, texte);
  b.type = 'button';
  b.addEventListener('click', action);
  return b;
}

async function texte_refus(r) {
  const t = (await r.text()).trim();
  return t && t.length < 300 && !t.startsWith('<') ? t : `erreur ${r.status}`;
}

export class Enregistrements {
  // `programme_actuel(c)`: {titre, fin} of what is on, from the guide;
  // `changement(urls)`: the addresses being recorded, for the red dots.
  constructor(magasin, { programme_actuel = () => null, changement = () => {} } = {}) {
    this.m = magasin;
    this.programme_actuel = programme_actuel;
    this.changement = changement;
    this.en_cours = new Set();
    this.liste = [];
    this.libre = null;
    this.vue = $('enregistrements');
    this.choix = $('enregistrer');
    $('enregistrements-fermer').addEventListener('click', () => this.fermer());
    this.vue.addEventListener('close', () => this._arreter_lecture());
    this.suivre();
  }

  async lister() {
    const r = await fetch(API, { cache: 'no-store' });
    if (!r.ok) throw new Error(await texte_refus(r));
    const j = await r.json();
    this.liste = Array.isArray(j.enregistrements) ? j.enregistrements : [];
    this.libre = Number.isFinite(j.libre) ? j.libre : null;
    const urls = new Set(this.liste.filter((e) => e.etat === 'en_cours').map((e) => e.adresse));
    if (urls.size !== this.en_cours.size || [...urls].some((u) => !this.en_cours.has(u))) {
      this.en_cours = urls;
      this.changement(urls);
    }
    return this.liste;
  }

  // The red dots follow what runs, every 15 s (and after each change).
  suivre() {
    const tour = () => this.lister().then(() => this.vue.open && this.afficher(), () => {});
    tour();
    setInterval(() => document.visibilityState === 'visible' && tour(), 15000);
  }

  async programmer({ adresse, nom, titre = '', debut, fin }) {
    const r = await fetch(API, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ adresse, nom, titre, debut, fin }),
    });
    if (!r.ok) {
      this.m.annoncer(`Enregistrement refusé : ${await texte_refus(r)}`);
      return null;
    }
    const e = await r.json();
    await this.lister().catch(() => {});
    return e;
  }

  // « Enregistrer » on the playing channel: until when.
  enregistrer(c) {
    if (!c) return this.m.annoncer('Choisissez d’abord une chaîne à enregistrer.');
    if (est_dash(c)) return this.m.annoncer(REFUS_DASH);
    const maintenant = Math.floor(Date.now() / 1000);
    const p = this.programme_actuel(c);
    const choix = [];
    if (p?.fin > maintenant) choix.push([`Jusqu’à la fin du programme (${heure(p.fin + MARGES.apres)})`, p.fin + MARGES.apres, p.titre]);
    choix.push(['30 minutes', maintenant + 1800], ['1 heure', maintenant + 3600], ['2 heures', maintenant + 7200]);
    const liste = $('enregistrer-choix');
    liste.replaceChildren(...choix.map(([texte, fin, titre]) => bouton(texte, async () => {
      this.choix.close();
      const e = await this.programmer({ adresse: c.url, nom: c.nom, titre: titre || '', fin });
      if (e) this.m.annoncer(`Enregistrement de ${c.nom} commencé, jusqu’à ${heure(fin)}.`);
    })));
    $('enregistrer-titre').textContent = `Enregistrer ${c.nom}`;
    this.choix.showModal();
    liste.firstChild?.focus();
  }

  // « Programmer l'enregistrement » of a programme from the guide.
  async programmer_programme(c, p) {
    if (est_dash(c)) return this.m.annoncer(REFUS_DASH);
    const e = await this.programmer({
      adresse: c.url, nom: c.nom, titre: p.titre,
      debut: p.debut - MARGES.avant, fin: p.fin + MARGES.apres,
    });
    if (e) this.m.annoncer(`« ${p.titre} » sera enregistré (${date(p.debut)}, ${heure(p.debut)}).`);
  }

  async ouvrir() {
    if (!this.vue.open) this.vue.showModal();
    $('enregistrements-etat').textContent = 'Chargement…';
    try {
      await this.lister();
      this.afficher();
    } catch (e) {
      $('enregistrements-etat').textContent = `Enregistrements indisponibles : ${e.message}`;
    }
    this.vue.querySelector('.enr-ligne button, #enregistrements-fermer')?.focus();
  }

  fermer() {
    this.vue.close();
  }

  afficher() {
    const ul = $('enregistrements-liste');
    const focus = document.activeElement?.dataset?.cle;
    $('enregistrements-etat').textContent = this.liste.length ? '' : 'Aucun enregistrement. Pendant une chaîne, « Enregistrer » (R) ; dans le guide, « Programmer l’enregistrement ».';
    $('enregistrements-libre').textContent = this.libre === null ? '' : `Espace libre : ${taille_texte(this.libre)}`;
    ul.replaceChildren(...[...this.liste].reverse().map((e) => this._ligne(e)));
    if (focus) ul.querySelector(`[data-cle="${CSS.escape(focus)}"]`)?.focus();
  }

  _ligne(e) {
    const li = element('li', `enr-ligne enr-${e.etat}`);
    const texte = element('div', 'enr-texte');
    texte.append(element('strong', '', e.titre ? `${e.nom} · ${e.titre}` : e.nom));
    const infos = [`${date(e.debut)}, ${heure(e.debut)} – ${heure(e.fin)}`];
    if (e.duree) infos.push(duree_texte(e.duree));
    if (e.octets) infos.push(taille_texte(e.octets));
    texte.append(element('span', 'enr-infos', infos.join(' · ')));
    const etat = element('span', 'enr-etat', ETATS[e.etat] || e.etat);
    const remarques = [];
    if (e.raison) remarques.push(e.raison);
    if (e.manquants) remarques.push(`${e.manquants} segment${e.manquants > 1 ? 's' : ''} perdu${e.manquants > 1 ? 's' : ''} à la source`);
    if (e.lacunes?.length) remarques.push(`${e.lacunes.length} coupure${e.lacunes.length > 1 ? 's' : ''} (${e.lacunes.map((l) => `${heure(l.debut)}, ${duree_texte(l.duree)}`).join(' ; ')})`);
    texte.append(etat);
    if (remarques.length) texte.append(element('span', 'enr-raison', remarques.join(' · ')));
    const actions = element('div', 'enr-actions');
    if (e.octets > 0) {
      const lire = bouton('Lire', () => this.lire(e, li));
      lire.dataset.cle = `l:${e.id}`;
      const telecharger = element('a', 'bouton', 'Télécharger');
      telecharger.href = `/enregistrements/${e.id}?telecharger=1`;
      telecharger.download = e.fichier;
      telecharger.dataset.cle = `t:${e.id}`;
      actions.append(lire, telecharger);
    }
    const supprimer = bouton(e.etat === 'prevu' ? 'Annuler' : 'Supprimer', () => this._supprimer(e, supprimer));
    supprimer.dataset.cle = `s:${e.id}`;
    actions.append(supprimer);
    li.append(texte, actions);
    return li;
  }

  // Deleting asks first: the same button, pressed again.
  async _supprimer(e, b) {
    if (!b.dataset.confirmer) {
      b.dataset.confirmer = '1';
      b.textContent = e.etat === 'en_cours' ? 'Arrêter et supprimer ?' : 'Confirmer la suppression';
      b.classList.add('danger');
      return;
    }
    const r = await fetch(`${API}/${e.id}`, { method: 'DELETE' });
    if (!r.ok && r.status !== 404) return this.m.annoncer(`Suppression impossible : ${await texte_refus(r)}`);
    this.m.annoncer(`Enregistrement « ${e.titre || e.nom} » supprimé.`);
    await this.lister().catch(() => {});
    this.afficher();
    this.vue.querySelector('.enr-ligne button, #enregistrements-fermer')?.focus();
  }

  // Played in the view itself, seekable: MP4 by the browser, MPEG-TS by
  // mpegts.js (loaded by the player already, or now).
  async lire(e) {
    this._arreter_lecture();
    const video = $('enregistrements-video');
    video.hidden = false;
    const url = `/enregistrements/${e.id}`;
    if (/\.mp4$/i.test(e.fichier) || /\.(mp3|aac)$/i.test(e.fichier)) {
      video.src = url;
    } else {
      const { bibliotheque, charger_bibliotheque } = await import('./moteur.js');
      const mpegts = bibliotheque('mpegts') || (await charger_bibliotheque('mpegts', 'lib/mpegts.js'));
      if (!mpegts?.isSupported()) return this.m.annoncer('La lecture des fichiers MPEG-TS n’est pas possible dans ce navigateur ; téléchargez-le.');
      this.joueur = mpegts.createPlayer({ type: 'mpegts', isLive: false, url: new URL(url, location.href).href });
      this.joueur.attachMediaElement(video);
      this.joueur.load();
    }
    video.play().catch(() => {});
    video.focus();
  }

  _arreter_lecture() {
    const video = $('enregistrements-video');
    if (this.joueur) {
      this.joueur.destroy();
      this.joueur = null;
    }
    video.removeAttribute('src');
    video.load();
    video.hidden = true;
  }
}
