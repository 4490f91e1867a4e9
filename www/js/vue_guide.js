// The guide on the page: now and next under the channels in sight, the
// playing channel's next 24 hours under the player, and a full-screen grid
// (channels × time) driven by the keyboard or a remote. Text from the
// network is only ever inserted as text.
import { GuideMaintenant, ligne_guide, avancement, heure, jour, fenetre, en_cours_et_suivant } from './guide.js';

const PX_MINUTE = 4; // grid width of one minute
const GRILLE_AVANT = 30 * 60;
const GRILLE_DUREE = 24 * 3600;
const GRILLE_CHAINES = 150;

const maintenant = () => Date.now() / 1000;

function element(balise, classe, texte) {
  const e = document.createElement(balise);
  if (classe) e.className = classe;
  if (texte !== undefined) e.textContent = texte;
  return e;
}

// `sources_de(c)`: the guide addresses of the list a channel comes from
// ('' for the public list); `chaines()`: the channels of the current view;
// `jouer(c)`: plays a channel.
export function installer_guide({ scene, sources_de, chaines, jouer, programmer = null }) {
  const feuille = document.createElement('link');
  feuille.rel = 'stylesheet';
  feuille.href = 'guide.css';
  document.head.append(feuille);

  const lignes = new Set(); // row elements that ever showed a channel (reused by the list)
  const gm = new GuideMaintenant(() => {
    for (const l of lignes) if (l.isConnected) remplir_ligne(l);
  });

  function remplir_ligne(l) {
    const g = l.querySelector('.guide');
    const v = l.guide_voulu;
    if (!g) return;
    if (!v) {
      g.hidden = true;
      return;
    }
    const { texte, actuel } = ligne_guide(gm.entree(v.id, v.sources), maintenant());
    g.hidden = !texte;
    g.classList.toggle('sans', !actuel);
    g.querySelector('.guide-texte').textContent = texte;
    g.title = texte;
    g.querySelector('.guide-barre > span').style.width = `${Math.round(avancement(actuel, maintenant()) * 100)}%`;
  }

  function ligne(l, c) {
    let g = l.querySelector('.guide');
    if (!g) {
      g = element('span', 'guide');
      g.append(element('span', 'guide-texte'), element('span', 'guide-barre'));
      g.lastChild.append(element('span'));
      l.querySelector('.texte').append(g);
      lignes.add(l);
    }
    l.guide_voulu = c.id ? { id: c.id, sources: sources_de(c) } : null;
    if (c.id) gm.vouloir(c.id, l.guide_voulu.sources);
    remplir_ligne(l);
  }

  // Programmes move on: bars grow, finished ones give way.
  setInterval(() => {
    for (const l of lignes) {
      if (!l.isConnected || !l.guide_voulu) continue;
      gm.vouloir(l.guide_voulu.id, l.guide_voulu.sources);
      remplir_ligne(l);
    }
    if (jouee) afficher_panneau();
  }, 30000);

  // ---- The panel under the player ----------------------------------------------

  const panneau = element('section', 'guide-panneau');
  panneau.setAttribute('aria-label', 'Au programme');
  panneau.hidden = true;
  const tete = element('div', 'guide-tete');
  // The panel folds to its title (folded at first on a phone held upright,
  // where the channel list needs the room).
  const titre = element('h2');
  const plier = element('button', 'guide-plier', 'Au programme');
  plier.type = 'button';
  plier.setAttribute('aria-expanded', String(!matchMedia('(max-width: 720px) and (orientation: portrait)').matches));
  plier.addEventListener('click', () => plier.setAttribute('aria-expanded', String(plier.getAttribute('aria-expanded') !== 'true')));
  titre.append(plier);
  const bouton_grille = element('button', 'guide-bouton', 'Grille des programmes');
  bouton_grille.type = 'button';
  bouton_grille.setAttribute('aria-keyshortcuts', 'G');
  bouton_grille.addEventListener('click', () => ouvrir_grille());
  tete.append(titre, bouton_grille);
  const contenu = element('ol', 'guide-liste');
  const vide = element('p', 'guide-vide');
  panneau.append(tete, contenu, vide);
  scene.append(panneau);

  let jouee = null;
  let demande_panneau = 0;

  async function afficher_panneau() {
    const c = jouee;
    panneau.hidden = !c;
    if (!c) return;
    const n = ++demande_panneau;
    if (!c.id) {
      contenu.replaceChildren();
      vide.textContent = 'Pas de guide des programmes pour cette chaîne.';
      return;
    }
    const t = maintenant();
    const r = await fenetre([c.id], t, t + 24 * 3600, sources_de(c));
    if (n !== demande_panneau) return; // another channel meanwhile
    const e = r.get(c.id);
    const programmes = (e?.programmes || []).filter((p) => p.fin > t).sort((a, b) => a.debut - b.debut);
    contenu.replaceChildren();
    vide.textContent = programmes.length ? ''
      : e?.etat.startsWith('en cours') ? 'Guide des programmes en préparation…'
      : 'Pas de guide des programmes pour cette chaîne.';
    if (!programmes.length && e?.etat.startsWith('en cours')) setTimeout(() => n === demande_panneau && afficher_panneau(), 5000);
    let jour_vu = jour(t);
    for (const p of programmes) {
      const j = jour(p.debut);
      if (j !== jour_vu) {
        contenu.append(element('li', 'guide-jour', j.charAt(0).toUpperCase() + j.slice(1)));
        jour_vu = j;
      }
      const li = element('li', 'guide-programme');
      const actuel = p.debut <= t;
      li.classList.toggle('actuel', actuel);
      const quand = element('time', '', `${heure(p.debut)}`);
      quand.dateTime = new Date(p.debut * 1000).toISOString();
      const texte = element('div', 'guide-prog-texte');
      texte.append(element('strong', '', p.titre));
      const details = [p.sous_titre, p.episode, p.categorie].filter(Boolean).join(' · ');
      if (details) texte.append(element('span', 'guide-details', details));
      if (p.description) texte.append(element('p', 'guide-description', p.description));
      if (actuel) {
        const barre = element('span', 'guide-barre');
        barre.append(element('span'));
        barre.firstChild.style.width = `${Math.round(avancement(p, t) * 100)}%`;
        texte.append(barre);
        li.setAttribute('aria-current', 'true');
      }
      li.append(quand, texte);
      if (!actuel && programmer) {
        const b = element('button', 'guide-programmer', 'Programmer l’enregistrement');
        b.type = 'button';
        b.setAttribute('aria-label', `Programmer l’enregistrement de « ${p.titre} », ${heure(p.debut)}`);
        b.addEventListener('click', () => programmer(c, p));
        li.append(b);
      }
      contenu.append(li);
    }
  }

  function chaine(c) {
    jouee = c;
    afficher_panneau();
  }

  // ---- The grid ----------------------------------------------------------------------

  const grille = element('dialog', 'guide-grille');
  grille.setAttribute('aria-label', 'Grille des programmes');
  const grille_tete = element('div', 'grille-tete');
  const grille_titre = element('h2', '', 'Grille des programmes');
  const bouton_maintenant = element('button', 'guide-bouton', 'Maintenant');
  bouton_maintenant.type = 'button';
  const bouton_fermer = element('button', 'guide-bouton', 'Fermer');
  bouton_fermer.type = 'button';
  bouton_fermer.addEventListener('click', () => grille.close());
  grille_tete.append(grille_titre, bouton_maintenant, bouton_fermer);
  const defilement = element('div', 'grille-defilement');
  defilement.tabIndex = -1;
  const etat_grille = element('p', 'guide-vide');
  grille.append(grille_tete, etat_grille, defilement);
  document.body.append(grille);

  let t0 = 0;
  const x = (t) => ((t - t0) / 60) * PX_MINUTE;

  function aller_maintenant() {
    defilement.scrollLeft = Math.max(0, x(maintenant()) - 60 * PX_MINUTE);
    const premier = defilement.querySelector('.grille-prog.actuel');
    premier?.focus({ preventScroll: true });
  }
  bouton_maintenant.addEventListener('click', aller_maintenant);

  async function ouvrir_grille() {
    const toutes = chaines().filter((c) => c.id).slice(0, GRILLE_CHAINES);
    t0 = Math.floor((maintenant() - GRILLE_AVANT) / 1800) * 1800;
    const t1 = t0 + GRILLE_DUREE + GRILLE_AVANT;
    defilement.replaceChildren();
    etat_grille.textContent = toutes.length ? 'Chargement du guide…' : 'Aucune chaîne de cette vue n’a de guide des programmes.';
    grille.showModal();
    if (!toutes.length) return;
    const par_sources = new Map();
    for (const c of toutes) {
      const s = sources_de(c);
      if (!par_sources.has(s)) par_sources.set(s, []);
      par_sources.get(s).push(c.id);
    }
    const donnees = new Map();
    for (const [s, ids] of par_sources) for (const [id, e] of await fenetre(ids, t0, t1, s)) donnees.set(`${s}\n${id}`, e);
    if (!grille.open) return;
    etat_grille.textContent = '';

    const largeur = x(t1);
    const table = element('div', 'grille');
    table.style.setProperty('--largeur', `${largeur}px`);
    const heures = element('div', 'grille-heures');
    heures.append(element('div', 'grille-coin'));
    const echelle = element('div', 'grille-echelle');
    for (let t = t0; t < t1; t += 1800) {
      const h = element('span', '', heure(t));
      h.style.left = `${x(t)}px`;
      echelle.append(h);
    }
    heures.append(echelle);
    table.append(heures);
    const t = maintenant();
    for (const c of toutes) {
      const rang = element('div', 'grille-rang');
      const nom = element('div', 'grille-chaine', c.nom);
      const piste = element('div', 'grille-piste');
      const ligne_maintenant = element('span', 'grille-maintenant');
      ligne_maintenant.style.left = `${x(t)}px`;
      piste.append(ligne_maintenant);
      const e = donnees.get(`${sources_de(c)}\n${c.id}`);
      const programmes = (e?.programmes || []).sort((a, b) => a.debut - b.debut);
      if (!programmes.length) piste.append(element('span', 'grille-sans', e?.etat.startsWith('en cours') ? 'Guide en préparation…' : 'Pas de guide'));
      for (const p of programmes) {
        const b = element('button', 'grille-prog');
        b.type = 'button';
        const debut = Math.max(p.debut, t0);
        b.style.left = `${x(debut)}px`;
        b.style.width = `${Math.max(PX_MINUTE * 5, x(Math.min(p.fin, t1)) - x(debut) - 2)}px`;
        b.classList.toggle('actuel', p.debut <= t && p.fin > t);
        b.classList.toggle('fini', p.fin <= t);
        b.append(element('strong', '', p.titre), element('span', '', `${heure(p.debut)} – ${heure(p.fin)}`));
        b.title = `${p.titre}, ${heure(p.debut)} – ${heure(p.fin)}${p.description ? '\n' + p.description : ''}`;
        b.setAttribute('aria-label', `${c.nom} : ${p.titre}, de ${heure(p.debut)} à ${heure(p.fin)}`);
        b.debut = p.debut;
        b.fin = p.fin;
        b.addEventListener('click', () => {
          grille.close();
          jouer(c);
        });
        piste.append(b);
      }
      rang.append(nom, piste);
      table.append(rang);
    }
    defilement.append(table);
    aller_maintenant();
    if (!defilement.querySelector('.grille-prog.actuel')) defilement.querySelector('.grille-prog')?.focus({ preventScroll: true });
  }

  // Arrows move between programmes (left, right in a channel; up, down to
  // what is on at the same time on the next channel); a remote sends the
  // same. Arrows that lead nowhere here (from the title's buttons, up from
  // the first channel) are the page's, which moves between the grid's
  // controls; its other keys stay out while the grid is open.
  grille.addEventListener('keydown', (e) => {
    const b = document.activeElement?.closest?.('.grille-prog');
    if (!b) return;
    let cible = null;
    if (e.key === 'ArrowRight') cible = b.nextElementSibling;
    else if (e.key === 'ArrowLeft') cible = b.previousElementSibling;
    else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      const rang = b.closest('.grille-rang');
      let autre = e.key === 'ArrowDown' ? rang.nextElementSibling : rang.previousElementSibling;
      while (autre && !autre.querySelector('.grille-prog')) autre = e.key === 'ArrowDown' ? autre.nextElementSibling : autre.previousElementSibling;
      if (autre?.classList.contains('grille-rang')) {
        const milieu = Math.max(b.debut, t0) / 2 + Math.min(b.fin, maintenant() + GRILLE_DUREE) / 2;
        const candidats = [...autre.querySelectorAll('.grille-prog')];
        cible = candidats.find((p) => p.debut <= milieu && p.fin > milieu)
          || candidats.reduce((m, p) => (Math.abs(p.debut - milieu) < Math.abs(m.debut - milieu) ? p : m));
      }
    } else if (e.key === 'Home' || e.key === 'n' || e.key === 'N') {
      e.preventDefault();
      aller_maintenant();
      return;
    }
    if (cible?.classList?.contains('grille-prog')) {
      e.preventDefault();
      e.stopPropagation();
      cible.focus();
      cible.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  });

  // What is on now, for the zap banner: from what the rows already asked,
  // and asked for next time otherwise.
  // What is on now, whole ({titre, debut, fin}), or null.
  function programme_actuel(c) {
    if (!c?.id) return null;
    const e = gm.entree(c.id, sources_de(c));
    return en_cours_et_suivant(e?.programmes, maintenant()).actuel || null;
  }

  function programme_maintenant(c) {
    if (!c?.id) return '';
    const sources = sources_de(c);
    const e = gm.entree(c.id, sources);
    if (!e) gm.vouloir(c.id, sources);
    const { actuel } = en_cours_et_suivant(e?.programmes, maintenant());
    return actuel ? `${heure(actuel.debut)} ${actuel.titre}` : '';
  }

  // The G key is the keyboard module's, which calls ouvrir_grille.
  return { ligne, chaine, ouvrir_grille, programme_maintenant, programme_actuel };
}
