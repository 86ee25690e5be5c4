# Where `cmake --install` puts the game and its tune, under the prefix:
# <prefix>/games/maze and <prefix>/share/games/maze/maze.wav, the places
# Debian keeps games and their data. The installed game finds the tune
# from its own executable's directory, so the tree may be moved as a whole.
set(MAZE_INSTALL_GAMEDIR games CACHE STRING "Directory of the installed game, under the prefix")
set(MAZE_INSTALL_TUNEDIR ${CMAKE_INSTALL_DATADIR}/games/maze
    CACHE STRING "Directory of the installed tune, under the prefix")
# Both sit under the same prefix, so the path between them does not depend
# on it; a root stands in for the prefix.
file(RELATIVE_PATH MAZE_TUNE_FROM_GAME /prefix/${MAZE_INSTALL_GAMEDIR}
     /prefix/${MAZE_INSTALL_TUNEDIR}/maze.wav)

# Directories made by the install are rwxr-xr-x whatever the umask; set
# before any install rule, each of which takes the setting of its time.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
