#pragma once

namespace corvane::helper {

// Reasons of `pasteOutcome`.
namespace pastereason {
inline constexpr const char* emptyText = "texte vide";
inline constexpr const char* secureInput = "saisie sécurisée active";
inline constexpr const char* modifiersHeld = "modificateurs encore enfoncés";
inline constexpr const char* neverClaimed = "contenu jamais réclamé";
// Followed by what had the focus, then `noTextFieldSuffix`.
inline constexpr const char* noTextFieldPrefix = "aucun champ de texte (";
inline constexpr const char* noTextFieldSuffix = ")";
inline constexpr const char* remoteFocusNotReturned = "bureau à distance : focus non rendu";
inline constexpr const char* remoteKeysNotPosted = "bureau à distance : Ctrl+V non envoyé";
// The user's clipboard could not be saved whole: it is left as it was, and nothing is pasted.
inline constexpr const char* clipboardNotSaved = "presse-papier non sauvegardé";
}  // namespace pastereason

// Log texts of the paste service.
namespace pastelog {
inline constexpr const char* webTarget =
    "Cible en contenu web — collage plutôt qu'écriture directe";
inline constexpr const char* directWriteRefused =
    "Écriture directe refusée — repli sur le presse-papier";
inline constexpr const char* neverClaimed =
    "Collage probablement raté : aucune application n'a réclamé le contenu";
// "…(" + what + ") — carte de rattrapage"
inline constexpr const char* claimedWithoutFieldPrefix =
    "Contenu réclamé sans champ de texte focalisé (";
inline constexpr const char* claimedWithoutFieldSuffix = ") — carte de rattrapage";
// "…(" + what + ") — plus de preuve d'absence de champ"
inline constexpr const char* takenByPagePrefix = "Collage repris par la page (";
inline constexpr const char* takenByPageSuffix = ") — plus de preuve d'absence de champ";
inline constexpr const char* modifiersHeldPrefix = "Modificateurs toujours enfoncés : ";
// "…(" + client + ") — presse-papier, aller-retour de focus, Ctrl+V"
inline constexpr const char* remoteTargetPrefix = "Cible bureau à distance (";
inline constexpr const char* remoteTargetSuffix =
    ") — presse-papier, aller-retour de focus, Ctrl+V";
inline constexpr const char* finderTransit =
    "Le helper n'a pas pris le focus — transit par le Finder";
inline constexpr const char* clientKeptFocus =
    "Le client distant n'a pas cédé le focus — recopie du presse-papier incertaine";
inline constexpr const char* clientNotBack =
    "Le client distant n'a pas repris le focus — collage annulé";
inline constexpr const char* clipboardNotSaved =
    "Presse-papier non sauvegardé en entier — collage annulé, presse-papier laissé tel quel";
}  // namespace pastelog

}  // namespace corvane::helper
