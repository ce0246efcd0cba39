#pragma once
// Answers in the user's place. Each kind of question the program puts to the user (a file
// dialog, the confirmation dialog) and the error box it shows goes first to the script installed
// for that kind; with none installed the dialog or box is shown as ever. Tests install scripts;
// the program never does.
//
// A kind of question is a type beside its dialog that names
//   Asked    what the dialog is given,
//   Answer   what the user's choice gives back,
//   Record   what a script keeps of each question, and Records, the list it keeps them in,
//   record() that turns an Asked into a Record,
//   kAnswered  whether the question waits for an answer (an error box only tells),
//   noAnswer() the answer when the script has none left (what Cancel or closing gives).
#include <deque>
#include <utility>

namespace scripted {

template <typename Question>
class Script {
public:
    using Asked = typename Question::Asked;
    using Answer = typename Question::Answer;

    // Takes the questions of this kind from the script installed before, until destroyed.
    Script() : previous_(installed()) { installed() = this; }
    virtual ~Script() { installed() = previous_; }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // The answers, one a question, in order.
    std::deque<Answer> answers;
    // What each question put to this script showed, in order.
    typename Question::Records asked;

    // For the dialog: true when a script is installed, with its answer in `given` (a question
    // that only tells leaves it as it was); false when the user is to be asked.
    static bool answer(Asked& question, Answer& given) {
        Script* script = installed();
        if (!script)
            return false;
        script->asked.push_back(Question::record(question));
        script->asking(question);
        if constexpr (Question::kAnswered) {
            if (script->answers.empty()) {
                script->noAnswerLeft();
                given = Question::noAnswer();
            } else {
                given = std::move(script->answers.front());
                script->answers.pop_front();
            }
        }
        return true;
    }

protected:
    // Sees each question as it is put, before it is answered.
    virtual void asking(Asked& /*question*/) {}
    // Called for a question that finds no answer left; it is then answered with noAnswer().
    virtual void noAnswerLeft() {}

private:
    static Script*& installed() {
        static Script* current = nullptr;
        return current;
    }
    Script* previous_;
};

}  // namespace scripted
