// The German sentences of the online session's codes (see online_messages.h).

#include "app/online_messages.h"

namespace {

using online::Problem;

// Pairs one problem code with its sentence parts. The rows form a constant table that
// problemSentence searches by code, and reportText then joins the parts it finds with the report's
// detail. The parts are pointers to string literals, so copying a row's sentence copies no text
// and the pointers stay valid for the whole run.
struct ProblemText {
    Problem problem;
    ProblemSentence sentence;
};

// The order of the rows is free, since the lookup compares codes and does not index. A row that
// leaves out the third value gets namesDetail = false, so a sentence with a gap for the detail
// must say true, or the detail and the closing part are dropped.
const ProblemText PROBLEM_TEXTS[] = {
    {Problem::None, {"", ""}},
    {Problem::NameRule, {"Bitte einen Namen eingeben (höchstens 16 Zeichen).", ""}},
    {Problem::AccountRule,
     {"Kontoname: 3 bis 16 Zeichen aus Buchstaben, Ziffern, Punkt, - und _ (ohne Leerzeichen).", ""}},
    {Problem::PasswordRule, {"Passwort: 8 bis 64 Zeichen.", ""}},
    {Problem::RoomCodeRule, {"Ein Raum-Code hat fünf Zeichen.", ""}},
    {Problem::NoAnswer, {"Der Server antwortet nicht.", ""}},
    {Problem::Silence, {"Die Verbindung zum Server ist abgerissen.", ""}},
    {Problem::Closed, {"Die Verbindung zum Server ist beendet.", ""}},
    {Problem::ConnectionFailed, {"", "", true}},  // the transport's own sentence
    {Problem::NameTaken, {"Ein Konto mit diesem Namen gibt es schon.", ""}},
    {Problem::WrongLogin, {"Name oder Passwort stimmen nicht.", ""}},
    {Problem::TokenExpired, {"Die Anmeldung ist abgelaufen. Bitte mit Passwort anmelden.", ""}},
    {Problem::TooManyAttempts, {"Zu viele Versuche. Bitte in ein paar Minuten noch einmal.", ""}},
    {Problem::SignInFailed, {"Die Anmeldung ist fehlgeschlagen (", ").", true}},
    {Problem::TooOld, {"Dieses Spiel ist zu alt für den Server. Bitte aktualisieren.", ""}},
    {Problem::ServerFull, {"Der Server ist voll. Bitte später noch einmal versuchen.", ""}},
    {Problem::ServerRestarting, {"Der Server wird gerade neu gestartet. Bitte gleich noch einmal versuchen.", ""}},
    {Problem::ServerTimeout, {"Der Server hat die Verbindung getrennt, weil zu lange nichts ankam.", ""}},
    {Problem::TooManyLines, {"Der Server hat die Verbindung getrennt (zu viele Nachrichten).", ""}},
    {Problem::ProtocolError, {"Der Server hat die Verbindung getrennt (Protokollfehler).", ""}},
    {Problem::SignedInElsewhere, {"Dein Konto hat sich an einem anderen Ort angemeldet.", ""}},
    {Problem::ServerFault, {"Fehler im Server. Bitte später noch einmal versuchen.", ""}},
    {Problem::NoSuchRoom, {"Diesen Raum gibt es nicht.", ""}},
    {Problem::RoomFull, {"In diesem Raum sitzen schon zwei Spieler.", ""}},
    {Problem::NoRoomFree, {"Der Server hat gerade keinen Raum frei.", ""}},
    {Problem::AccountOnly, {"Das geht nur mit Konto.", ""}},
    {Problem::NoSuchAccount, {"Ein Konto mit diesem Namen gibt es nicht.", ""}},
    {Problem::OwnName, {"Mit dir selbst kannst du dich nicht befreunden.", ""}},
    {Problem::TooManyFriends, {"Mehr als 100 Freunde und Anfragen gehen nicht.", ""}},
    {Problem::NotAFriend, {"Einladen geht nur unter Freunden.", ""}},
    {Problem::FriendOffline, {"Dein Freund ist gerade nicht online.", ""}},
    {Problem::FriendBusy, {"Dein Freund ist gerade in einem Raum oder sucht einen Gegner.", ""}},
    {Problem::NothingToWatch, {"Diesen Raum gibt es nicht, oder dort läuft gerade keine Partie.", ""}},
    {Problem::AudienceFull, {"In diesem Raum schauen schon so viele zu, wie der Server erlaubt.", ""}},
    {Problem::WatchFriendsOnly, {"Zuschauen geht nur bei Freunden.", ""}},
    {Problem::ServerRefused, {"Der Server meldet einen Fehler (", ").", true}},
    {Problem::PlayerLeft, {"", " hat den Raum verlassen.", true}},
    {Problem::InvitationRejected, {"", " hat deine Einladung abgelehnt.", true}},
    {Problem::PlayersLeft, {"Die Spieler haben den Raum verlassen.", ""}},
};
// Compares only the number of rows with the number of codes: a new code stops the build until a
// row is added here.
static_assert(sizeof PROBLEM_TEXTS / sizeof PROBLEM_TEXTS[0] == online::PROBLEM_COUNT,
              "one sentence per code of online::Problem");

}  // namespace

// Linear search in which the first matching row wins, so a second row for the same code would
// never be reached.
ProblemSentence problemSentence(Problem problem) {
    for (const ProblemText& entry : PROBLEM_TEXTS)
        if (entry.problem == problem) return entry.sentence;
    // A value without a row gives an empty sentence, which drawOnlineMessage skips.
    return {"", ""};
}

// Builds the line to show: PlayerLeft with the detail "Mia" becomes "Mia hat den Raum verlassen.",
// while RoomFull ignores any detail.
std::string reportText(const online::Report& report) {
    if (report.empty()) return {};
    const ProblemSentence sentence = problemSentence(report.problem);
    if (!sentence.namesDetail) return sentence.before;
    // For ConnectionFailed both parts are empty, so the detail comes out unchanged.
    return sentence.before + report.detail + sentence.after;
}
