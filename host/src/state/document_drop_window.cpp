#include "state/document_drop_window.hpp"

namespace lumenook_desktop_lib::state {

std::string_view presentation_word(DocumentDropWindowPresentation presentation) {
    return presentation == DocumentDropWindowPresentation::Automatic ? "automatic" : "explicit";
}

nlohmann::ordered_json navigation_json(const DocumentDropWindowNavigation& navigation) {
    return {{"target", navigation.target}, {"presentation", presentation_word(navigation.presentation)}};
}

}  // namespace lumenook_desktop_lib::state
