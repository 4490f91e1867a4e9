// Inline icons: no font or emoji needed, they look the same everywhere.
const TRAITS = {
  lecture: ['M7 4.5v15l12.5-7.5z', 1],
  pause: ['M6 4.5h4.5v15H6zM13.5 4.5H18v15h-4.5z', 1],
  son: ['M3 9v6h4l5 4.5v-15L7 9zM15.5 8.5a5 5 0 0 1 0 7M18 6a8.5 8.5 0 0 1 0 12', 2],
  muet: ['M3 9v6h4l5 4.5v-15L7 9zM16 9.5l5 5M21 9.5l-5 5', 2],
  plein_ecran: ['M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5', 0],
  vignette: ['M3 5h18v14H3zM12 12h7v5h-7', 0],
  etoile: ['M12 3l2.7 5.6 6.1.8-4.5 4.2 1.2 6.1L12 16.8l-5.5 2.9 1.2-6.1-4.5-4.2 6.1-.8z', 0],
  etoile_pleine: ['M12 3l2.7 5.6 6.1.8-4.5 4.2 1.2 6.1L12 16.8l-5.5 2.9 1.2-6.1-4.5-4.2 6.1-.8z', 1],
  actualiser: ['M20 12a8 8 0 1 1-2.4-5.7M20 4v5h-5', 0],
  fermer: ['M6 6l12 12M18 6L6 18', 0],
  plus: ['M12 5v14M5 12h14', 0],
  chercher: ['M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 1 0 0-13zM15.5 15.5 21 21', 0],
  menu: ['M4 7h16M4 12h16M4 17h16', 0],
  alerte: ['M12 3.5 2 20.5h20zM12 10v4.5M12 17.5v.2', 0],
  info: ['M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM12 11v6M12 7.5v.2', 0],
  monter: ['M6 15l6-6 6 6', 0],
  descendre: ['M6 9l6 6 6-6', 0],
  lien: ['M14 4h6v6M20 4l-9 9M18 14v6H4V6h6', 0],
  clavier: ['M3 6h18v12H3zM7 10h.01M11 10h.01M15 10h.01M7 14h10', 0],
  tv: ['M3 6h18v12H3zM8 21h8M12 18v3', 0],
  liste: ['M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01', 0],
  horloge: ['M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM12 7v5l3 2', 0],
  pistes: ['M3 5h18v14H3zM6.5 15h4M13 15h4.5M6.5 11h7M15.5 11h2', 0],
  verifier: ['M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM8 12.5l3 3 5-6', 0],
  filtre: ['M4 5h16l-6 7.5V19l-4-2v-4.5z', 0],
  enregistrer: ['M12 5.5a6.5 6.5 0 1 0 0 13 6.5 6.5 0 1 0 0-13z', 1],
  globe: ['M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18', 0],
};

export function icone(nom, classe = '') {
  const [d, genre] = TRAITS[nom];
  const style = genre === 1 ? ' plein' : '';
  return `<svg class="ic${style} ${classe}" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${d}"/></svg>`;
}
