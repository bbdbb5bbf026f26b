/** The project's version in CMakeLists.txt ("0.1.0"); throws when it names none. */
export function projectVersion(): string;
