// The title screen: the MAZE banner and the rules.
#include "game/title.h"

#include "console/console.h"

namespace {

constexpr const char* TITLE_BANNER[] = {
    "##             ##           #           # # # # ##  # # # # # #\n",
    "# #           # #          # #                  #   #          \n",
    "#  #         #  #         #   #                #    #          \n",
    "#   #       #   #        #     #              #     #          \n",
    "#    #     #    #       #       #            #      #          \n",
    "#     #   #     #      # # # # # #          #       # # # # # #\n",
    "#      # #      #     #           #        #        #          \n",
    "#       #       #    #             #      #         #          \n",
    "#               #   #               #    #          #          \n",
    "#               #  #                 #  ## # # # #  # # # # # #\n",
};

// "아이템을 빨리 먹으면 먹을수록 점수가 높아집니다\n"
// "장애물에 부딫이면 처음으로 돌아갑니다\n"
// "게임을 시작하려면 enter를 누르세요."
constexpr char TITLE_RULES[] =
    "\xbe\xc6\xc0\xcc\xc5\xdb\xc0\xbb \xbb\xa1\xb8\xae \xb8\xd4\xc0\xb8\xb8\xe9 "
    "\xb8\xd4\xc0\xbb\xbc\xf6\xb7\xcf \xc1\xa1\xbc\xf6\xb0\xa1 "
    "\xb3\xf4\xbe\xc6\xc1\xfd\xb4\xcf\xb4\xd9\n"
    "\xc0\xe5\xbe\xd6\xb9\xb0\xbf\xa1 \xba\xce\x8bH\xc0\xcc\xb8\xe9 "
    "\xc3\xb3\xc0\xbd\xc0\xb8\xb7\xce "
    "\xb5\xb9\xbe\xc6\xb0\xa9\xb4\xcf\xb4\xd9\n"
    "\xb0\xd4\xc0\xd3\xc0\xbb \xbd\xc3\xc0\xdb\xc7\xcf\xb7\xc1\xb8\xe9 enter\xb8\xa6 "
    "\xb4\xa9\xb8\xa3\xbc\xbc\xbf\xe4.";

} // namespace

void ShowTitle() {
    for (const char* line : TITLE_BANNER) {
        PrintText("%s", line);
    }
    PrintText("%s", TITLE_RULES);
    // Whatever the rules say about Enter, any key leaves the title.
    WaitKey();
    ClearScreen();
}
