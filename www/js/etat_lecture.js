// What the viewer sees of the playback state over the picture: a frozen
// picture says that it waits (and the player is marked busy), a live
// channel says so or offers the way back to the live edge, and a channel
// without pictures shows a radio screen that visibly plays.
import { initiales } from './texte.js';

const OCCUPE = new Set(['chargement', 'attente']);
const VISIBLE = new Set(['lecture', 'attente']);
// A lost piece of the stream is skipped (the server is there); only a server
// that went away is reconnected to.
const ATTENTES = { perte: 'Image perdue, on continue…', reconnexion: 'Reconnexion…' };

function duree(s) {
  const t = Math.max(0, Math.floor(s));
  const h = Math.floor(t / 3600);
  const m = String(Math.floor((t % 3600) / 60)).padStart(h ? 2 : 1, '0');
  return `${h ? h + ':' : ''}${m}:${String(t % 60).padStart(2, '0')}`;
}

// Returns the function to call with each state the engine reports.
// `poser_logo(img, url)` shows a logo through the page's shared cache; the
// live badge goes in the control bar, before `place_direct`.
export function suivre_etat_lecture(ecran, lecteur, poser_logo, place_direct) {
  const video = lecteur.video;
  const attente = document.createElement('div');
  attente.className = 'attente-lecture';
  attente.setAttribute('role', 'status');
  attente.hidden = true;
  attente.innerHTML = '<div class="rouet" aria-hidden="true"></div><p></p>';

  const radio = document.createElement('div');
  radio.className = 'radio';
  radio.hidden = true;
  radio.innerHTML = `<div class="logo radio-logo"><img alt="" hidden><span class="initiales"></span></div>
    <p class="radio-nom"></p><div class="radio-niveau" aria-hidden="true">${'<span></span>'.repeat(7)}</div>
    <p class="radio-temps"></p>`;

  const zone = document.createElement('div');
  zone.className = 'direct-zone';
  const badge = document.createElement('span');
  badge.className = 'direct';
  badge.textContent = 'EN DIRECT';
  badge.hidden = true;
  const retour = document.createElement('button');
  retour.type = 'button';
  retour.className = 'revenir-direct';
  // Shorter on a phone's narrow bar; its name stays whole.
  retour.setAttribute('aria-label', 'Revenir au direct');
  retour.innerHTML = '<span class="revenir-long">Revenir au direct</span><span class="revenir-court" aria-hidden="true">Direct</span>';
  retour.hidden = true;
  retour.onclick = () => lecteur.revenir_au_direct();
  zone.append(badge, retour);

  // Above the picture, under the page's own messages; the live badge off
  // the picture.
  video.after(radio, attente);
  place_direct.before(zone);

  let etat = 'arret';
  let direct = { direct: false, en_retard: false };
  let est_radio = false;
  let debut = 0;

  const temps = () => {
    if (!radio.hidden) radio.querySelector('.radio-temps').textContent = `En écoute · ${duree(video.currentTime - debut)}`;
  };
  video.addEventListener('timeupdate', temps);
  for (const e of ['play', 'pause']) video.addEventListener(e, () => ecran.classList.toggle('en-pause', video.paused));

  function montrer_radio() {
    const c = lecteur.chaine;
    const voir = est_radio && VISIBLE.has(etat) && !!c;
    ecran.classList.toggle('ecran-radio', voir);
    if (voir === !radio.hidden) return;
    radio.hidden = !voir;
    if (!voir) return;
    debut = video.currentTime;
    radio.querySelector('.radio-nom').textContent = c.nom || '';
    radio.querySelector('.initiales').textContent = initiales(c.nom || '');
    poser_logo(radio.querySelector('img'), c.logo);
    temps();
  }

  function montrer_direct() {
    const voir = direct.direct && VISIBLE.has(etat);
    badge.hidden = !voir || direct.en_retard;
    retour.hidden = !voir || !direct.en_retard;
  }

  return function signaler(nouvel, infos = {}) {
    if (nouvel === 'pistes') return;
    if (nouvel === 'direct') direct = infos;
    else if (nouvel === 'radio') est_radio = !!infos.radio;
    else {
      etat = nouvel;
      if (etat === 'arret' || etat === 'chargement') {
        est_radio = false;
        direct = { direct: false, en_retard: false };
      }
      if (OCCUPE.has(etat)) ecran.setAttribute('aria-busy', 'true');
      else ecran.removeAttribute('aria-busy');
      attente.hidden = etat !== 'attente';
      if (etat === 'attente') attente.querySelector('p').textContent = ATTENTES[infos.cause] || 'Chargement…';
      ecran.classList.toggle('ecran-gele', etat === 'attente');
    }
    montrer_radio();
    montrer_direct();
  };
}
