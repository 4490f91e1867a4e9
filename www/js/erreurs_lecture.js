// Every French word the player says when a channel does not play: the
// relay's statuses, what cannot come back, and the reasons shown once an
// outage has lasted. The engines and the list loader take theirs from here.

const RAISONS_HTTP = {
  400: 'requête refusée', 401: 'accès réservé', 403: 'accès interdit', 404: 'introuvable',
  410: 'n’existe plus', 429: 'trop de demandes', 451: 'indisponible pour raisons légales',
  500: 'erreur interne', 502: 'passerelle en erreur', 503: 'service indisponible', 504: 'délai dépassé',
};

// Builds the French message for a relay answer's status (and 502's body,
// the relay's own French account of why it could not reach the server).
// `statut` stays in the message, for whoever sorts failures (verification.js).
export function message_statut(statut, detail = '') {
  if (statut === 502) {
    return {
      statut,
      titre: 'Le serveur de la chaîne est injoignable.',
      detail: detail || 'KOVA IPTV n’a pas pu joindre le serveur de cette chaîne. Il est peut-être arrêté ou votre connexion est coupée.',
    };
  }
  if (statut >= 400) {
    const r = RAISONS_HTTP[statut];
    return {
      statut,
      titre: `Le serveur de la chaîne a refusé le flux (erreur ${statut}${r ? ' : ' + r : ''}).`,
      detail: statut === 403 || statut === 451
        ? 'La chaîne est peut-être réservée à son pays (géo-restriction).'
        : 'La chaîne a peut-être changé d’adresse ou arrêté sa diffusion.',
    };
  }
  return {
    titre: 'KOVA IPTV ne répond pas.',
    detail: 'Vérifiez que le programme KOVA IPTV est toujours ouvert, puis réessayez.',
  };
}

// The same for a channel list asked through the relay (a subscription).
export function message_statut_liste(statut, detail = '') {
  if (statut === 502) {
    return {
      titre: 'Le serveur de la liste est injoignable.',
      detail: detail || 'KOVA IPTV n’a pas pu joindre le serveur de cette liste. Il est peut-être arrêté ou votre connexion est coupée.',
    };
  }
  const r = RAISONS_HTTP[statut];
  return { titre: `Le serveur a refusé la liste (erreur ${statut}${r ? ' : ' + r : ''}).`, detail: 'Vérifiez l’adresse de la liste.' };
}

// What cannot come back by itself: the list refused (4xx), or a server that
// the relay could not reach at all (502: refused, unknown name) — unless it
// only took too long.
export function sans_retour(statut, detail = '') {
  if (statut >= 400 && statut < 500) return true;
  return statut === 502 && !/délai/i.test(detail);
}

// `cause` names each one for whoever sorts failures (verification.js).
export const ERREURS = {
  format: {
    cause: 'format',
    titre: 'Ce format de flux n’est pas pris en charge par le navigateur.',
    detail: 'Le flux existe, mais son format ou ses codecs ne peuvent pas être lus ici. Un lecteur vidéo comme VLC saura peut-être le lire.',
  },
  media: {
    cause: 'media',
    titre: 'Le flux ne peut pas être décodé.',
    detail: 'Les images ou le son reçus sont illisibles, même après plusieurs tentatives.',
  },
  bloque: {
    cause: 'bloque',
    titre: 'Le flux s’est arrêté.',
    detail: 'Plus aucune image n’arrive du serveur de la chaîne, malgré plusieurs reconnexions.',
  },
  demarrage: {
    cause: 'demarrage',
    titre: 'Le flux ne démarre pas.',
    detail: 'Le serveur de la chaîne n’envoie rien de lisible.',
  },
  delai: {
    cause: 'delai',
    titre: 'Le serveur de la chaîne ne répond pas (délai dépassé).',
    detail: 'Il est peut-être surchargé ou arrêté.',
  },
};

// A channel that no browser can play (genre 'aucun': rtmp, rtsp, no public
// stream) or that lives on a web page (genre 'page'), with its own reason.
export function chaine_illisible(chaine) {
  const page = chaine.genre === 'page';
  return {
    titre: page ? 'Cette chaîne ne se lit pas ici.' : 'Cette chaîne ne peut pas être lue dans un navigateur.',
    detail: chaine.raison,
    lien: page ? chaine.url : '',
  };
}

// An engine whose library is missing, or that this browser cannot run.
export function lecture_indisponible(format, bibliotheque_presente) {
  return {
    titre: `La lecture ${format} n’est pas disponible.`,
    detail: bibliotheque_presente
      ? 'Ce navigateur ne sait pas lire ce type de flux.'
      : 'La bibliothèque de lecture n’a pas été installée avec le programme.',
  };
}
