// Test streams made by ffmpeg at test time, served by a real static origin
// (Python's http.server) on loopback. Shared by the browser tests and the
// benchmark: one call gives the origin's address and a ready M3U list.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { RACINE } from './programme.mjs';

const DOSSIER = join(RACINE, 'build', 'navigateur', 'flux');

// 12 s of picture and sound, keyframes every 2 s so that each segment starts clean.
const SOURCE = [
  '-hide_banner', '-loglevel', 'error', '-y',
  '-f', 'lavfi', '-i', 'testsrc2=size=426x240:rate=25',
  '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
  '-t', '12', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
  '-g', '50', '-keyint_min', '50', '-sc_threshold', '0', '-c:a', 'aac', '-b:a', '64k',
];

const FLUX = {
  ts: ['-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod', '-hls_segment_filename', 'ts/seg%03d.ts', 'ts/index.m3u8'],
  fmp4: ['-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod', '-hls_segment_type', 'fmp4',
    '-hls_fmp4_init_filename', 'init.mp4', '-hls_segment_filename', 'fmp4/seg%03d.m4s', 'fmp4/index.m3u8'],
  dash: ['-f', 'dash', '-seg_duration', '2', '-use_template', '1', '-use_timeline', '0', 'dash/manifest.mpd'],
  // Two qualities behind one main list, for the quality choice.
  multi: ['-filter_complex', '[0:v]split=2[a][b];[b]scale=256:144[b2]', '-map', '[a]', '-map', '[b2]', '-map', '1:a', '-map', '1:a',
    '-b:v:0', '600k', '-b:v:1', '200k', '-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod',
    '-master_pl_name', 'index.m3u8', '-var_stream_map', 'v:0,a:0 v:1,a:1', '-hls_segment_filename', 'multi/v%v/seg%03d.ts', 'multi/v%v/liste.m3u8'],
};

// Two audio languages (French, German) and French subtitles, named as
// ffmpeg names them (« audio_1 », « subtitle_0 »), in HLS (WebVTT
// segments) and in DASH (the subtitles as a WebVTT file of their own).
const PISTES = ['-f', 'lavfi', '-i', 'sine=frequency=660:sample_rate=48000', '-i', 'pistes/sous.srt'];
const SOUS_TITRES = '1\n00:00:00,000 --> 00:00:06,000\nPremier sous-titre.\n\n2\n00:00:06,000 --> 00:00:12,000\nDeuxième sous-titre.\n';
const TEXTE_DASH = `<AdaptationSet id="3" contentType="text" mimeType="text/vtt" lang="fre">
<Role schemeIdUri="urn:mpeg:dash:role:2011" value="subtitle"/><Representation id="sous" bandwidth="256"><BaseURL>sous.vtt</BaseURL></Representation>
</AdaptationSet>`;

function fabriquer_pistes() {
  const ffmpeg = (args) => execFileSync('ffmpeg', args, { cwd: DOSSIER, stdio: ['ignore', 'ignore', 'inherit'] });
  for (const d of ['pistes', 'pistes_dash']) mkdirSync(join(DOSSIER, d), { recursive: true });
  writeFileSync(join(DOSSIER, 'pistes', 'sous.srt'), SOUS_TITRES);
  const [entrees, sorties] = [SOURCE.slice(0, 12), SOURCE.slice(12)];
  ffmpeg([...entrees, ...PISTES, ...sorties, '-map', '0:v', '-map', '1:a', '-map', '2:a', '-map', '3:s', '-c:s', 'webvtt',
    '-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod', '-master_pl_name', 'index.m3u8',
    '-var_stream_map', 'v:0,s:0,agroup:aud,sgroup:sous,language:fr a:0,agroup:aud,language:fr,default:yes a:1,agroup:aud,language:de',
    '-hls_segment_filename', 'pistes/v%v/seg%03d.ts', 'pistes/v%v/liste.m3u8']);
  ffmpeg([...entrees, PISTES[0], PISTES[1], PISTES[2], PISTES[3], ...sorties, '-map', '0:v', '-map', '1:a', '-map', '2:a',
    '-metadata:s:a:0', 'language=fre', '-metadata:s:a:1', 'language=ger',
    '-f', 'dash', '-seg_duration', '2', '-use_template', '1', '-use_timeline', '0',
    '-adaptation_sets', 'id=0,streams=v id=1,streams=1 id=2,streams=2', 'pistes_dash/manifest.mpd']);
  ffmpeg(['-hide_banner', '-loglevel', 'error', '-y', '-i', 'pistes/sous.srt', 'pistes_dash/sous.vtt']);
  const mpd = join(DOSSIER, 'pistes_dash', 'manifest.mpd');
  writeFileSync(mpd, readFileSync(mpd, 'utf8').replace('</Period>', `${TEXTE_DASH}\n</Period>`));
}

export function preparer_flux() {
  // The marker names the streams, so that a new stream makes them all again.
  const fait = join(DOSSIER, `pret-${Object.keys(FLUX).join('-')}-pistes`);
  if (existsSync(fait)) return DOSSIER;
  rmSync(DOSSIER, { recursive: true, force: true });
  for (const [nom, sortie] of Object.entries(FLUX)) {
    mkdirSync(join(DOSSIER, nom), { recursive: true });
    execFileSync('ffmpeg', [...SOURCE, ...sortie], { cwd: DOSSIER, stdio: ['ignore', 'ignore', 'inherit'] });
  }
  fabriquer_pistes();
  writeFileSync(fait, '');
  return DOSSIER;
}

// Starts python3 -m http.server on a free loopback port over `dossier`.
export function demarrer_origine(dossier) {
  return new Promise((resoudre, rejeter) => {
    const p = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dossier], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let sortie = '';
    const minuteur = setTimeout(() => rejeter(new Error(`origine muette : ${sortie}`)), 10000);
    p.stdout.on('data', (d) => {
      sortie += d;
      const m = /port (\d+)/.exec(sortie);
      if (m) {
        clearTimeout(minuteur);
        resoudre({
          url: `http://127.0.0.1:${m[1]}/`,
          arreter: () => p.kill(),
        });
      }
    });
    p.stderr.resume();
    p.on('exit', (code) => rejeter(new Error(`origine arrêtée (${code}) : ${sortie}`)));
  });
}

// The subscription list of the tests: the three real streams and a 404.
export const CHAINES_TEST = [
  { nom: 'Mire HLS TS', chemin: 'ts/index.m3u8' },
  { nom: 'Mire HLS fMP4', chemin: 'fmp4/index.m3u8' },
  { nom: 'Mire DASH', chemin: 'dash/manifest.mpd' },
  { nom: 'Chaîne disparue', chemin: 'absente/index.m3u8' },
  { nom: 'Mire deux qualités', chemin: 'multi/index.m3u8' },
];

export function ecrire_liste(dossier, origine, nom_fichier = 'abonnement.m3u') {
  const lignes = ['#EXTM3U'];
  CHAINES_TEST.forEach((c, i) => {
    lignes.push(`#EXTINF:-1 tvg-chno="${i + 1}" tvg-country="FR" group-title="Essais",${c.nom}`, origine + c.chemin);
  });
  writeFileSync(join(dossier, nom_fichier), lignes.join('\r\n') + '\r\n');
  return origine + nom_fichier;
}

// The scripted live origin (tests/peers/direct.py): live windows that lose
// segments, a recorded list with a hole, audio only, raw MPEG-TS, and an
// outage on demand. `vu(motif)` waits for one of its lines.
export function demarrer_direct(panne = 25) {
  const dossier = join(RACINE, 'build', 'navigateur', 'direct');
  const p = spawn('python3', ['-u', join(RACINE, 'tests', 'peers', 'direct.py'), dossier, '--panne', String(panne)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lignes = [];
  const attentes = new Set();
  let fini = null;
  createInterface({ input: p.stdout }).on('line', (l) => {
    lignes.push(l);
    for (const a of attentes) a();
  });
  p.on('exit', (code) => {
    fini = new Error(`origine directe arrêtée (${code})`);
    for (const a of attentes) a();
  });
  const vu = (motif, depuis = 0) => new Promise((resoudre, rejeter) => {
    const chercher = () => {
      const l = lignes.slice(depuis).find((x) => motif.test(x));
      if (l !== undefined || fini) {
        attentes.delete(chercher);
        if (l !== undefined) resoudre(l);
        else rejeter(fini);
      }
    };
    attentes.add(chercher);
    chercher();
  });
  return vu(/^port \d+$/).then((l) => ({
    url: `http://127.0.0.1:${l.split(' ')[1]}/`,
    vu,
    lignes: () => lignes.length,
    panne: (secondes) => p.stdin.write(secondes ? `panne ${secondes}\n` : 'panne\n'),
    arreter: () => p.kill(),
  }));
}
